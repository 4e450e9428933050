function [fmin, status, v, errnum] = qvGlpkReference(p, presolve)
% The horizon problem P written directly as an LP for Octave's glpk, in the
% variables [u(:); X(:); w(:)] with u nu x N, X = [x_1 .. x_N] nx x N and w
% ny x N. It shares nothing with quorvane's own layout. Returns glpk's optimal
% objective, its status (5 optimal; with PRESOLVE false also 3/4 infeasible
% and 6 unbounded), the solution vector and glpk's error number. Bounds of
% +-Inf are absent bounds, as glpk takes them.
% (With presolve off glpk prints a few progress lines whatever msglev says.)
if nargin < 2
  presolve = true;
end
nx = size(p.A, 1); nu = size(p.B, 2); ny = size(p.C, 1); N = p.N;
nU = nu * N; nX = nx * N; nW = ny * N;
iu = @(k) (k * nu) + (1:nu);                 % u_k, k = 0..N-1
ix = @(k) nU + (k - 1) * nx + (1:nx);        % x_k, k = 1..N
iw = @(k) nU + nX + (k * ny) + (1:ny);       % w_k
nv = nU + nX + nW;
rows = {}; rhs = {}; kinds = {};
for k = 0:N - 1
  % x_{k+1} - A x_k - B u_k = E d_k  (A x_0 moves to the right for k = 0)
  M = zeros(nx, nv);
  M(:, ix(k + 1)) = eye(nx);
  M(:, iu(k)) = -p.B;
  r = p.E * p.D(:, k + 1);
  if k == 0
    r = r + p.A * p.x0;
  else
    M(:, ix(k)) = -p.A;
  end
  rows{end + 1} = M; rhs{end + 1} = r; kinds{end + 1} = repmat('S', nx, 1);
  % duMin <= u_k - u_{k-1} <= duMax, with u_{-1} = uPrev
  M = zeros(nu, nv);
  M(:, iu(k)) = eye(nu);
  lo = p.duMin(:, k + 1); hi = p.duMax(:, k + 1);
  if k == 0
    lo = lo + p.uPrev; hi = hi + p.uPrev;
  else
    M(:, iu(k - 1)) = -eye(nu);
  end
  rows{end + 1} = M; rhs{end + 1} = hi; kinds{end + 1} = repmat('U', nu, 1);
  rows{end + 1} = M; rhs{end + 1} = lo; kinds{end + 1} = repmat('L', nu, 1);
  % yMin - w <= C x_{k+1} <= yMax + w
  M = zeros(ny, nv);
  M(:, ix(k + 1)) = p.C;
  M(:, iw(k)) = -eye(ny);
  rows{end + 1} = M; rhs{end + 1} = p.yMax(:, k + 1); kinds{end + 1} = repmat('U', ny, 1);
  M(:, iw(k)) = eye(ny);
  rows{end + 1} = M; rhs{end + 1} = p.yMin(:, k + 1); kinds{end + 1} = repmat('L', ny, 1);
end
Aeq = sparse(vertcat(rows{:}));
b = vertcat(rhs{:});
ctype = vertcat(kinds{:})';
ctype(~isfinite(b)) = 'F';        % a bound of +-Inf: the row is free
b(~isfinite(b)) = 0;
c = [p.uCost(:); zeros(nX, 1); p.wCost(:)];
lb = [p.uMin(:); -inf(nX, 1); zeros(nW, 1)];
ub = [p.uMax(:); inf(nX, 1); inf(nW, 1)];
param.msglev = 0;
param.presol = double(presolve);
[v, fmin, errnum, extra] = glpk(c, Aeq, b, lb, ub, ctype, repmat('C', 1, nv), 1, param);
status = extra.status;
if errnum ~= 0 && presolve
  status = -errnum;
end
end
