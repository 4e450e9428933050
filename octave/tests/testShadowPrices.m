function testShadowPrices()
% sol.lambda against glpk's row duals on a table of instances: the LP is
% written afresh for glpk with every bound as a row of its own, so glpk's
% lambda is the change of its optimal objective per unit of that row's
% right-hand side, the convention sol.lambda documents. Infinite bounds
% (one-sided rows, absent input-change bounds) are no rows there and have
% price 0.
%        nx nu nd ny  N  seed  infinite bounds
cases = {[ 1  1  1  1 12  401], ''
         [ 2  1  2  1 24  402], ''
         [ 3  2  2  2 10  403], ''
         [ 2  3  1  2  8  404], ''
         [ 4  2  0  1 16  405], ''          % no disturbances
         [ 2  2  1  0  9  406], ''          % no outputs
         [ 0  2  1  1  6  407], ''          % no states
         [ 3  1  1  3  1  408], ''          % one stage
         [ 5  3  2  2 30  409], ''
         [ 2  2  1  2 12  410], 'uMax'      % input 1 without an upper bound
         [ 3  2  1  2 10  411], 'du'        % no bounds on the input changes
         [ 2  2  2  2 14  412], 'band'};    % one-sided output bands
for i = 1:size(cases, 1)
  dims = cases{i, 1};
  d = num2cell(dims(1:5));
  p = qvRandomProblem(dims(6), d{:});
  % A tighter band and dearer violations make output bounds bind too.
  p.yMin = p.yMin / 4;
  p.yMax = p.yMax / 4;
  switch cases{i, 2}
    case 'uMax'
      p.uMax(1, :) = Inf;
    case 'du'
      p.duMin(:) = -Inf;
      p.duMax(:) = Inf;
    case 'band'
      p.yMin(1, :) = -Inf;
      p.yMax(2, 1:2:end) = Inf;
  end
  name = sprintf('nx=%d nu=%d nd=%d ny=%d N=%d seed=%d %s', dims, cases{i, 2});
  [model, opts] = qvOptions(p);
  sol = quorvaneMpc(model, p.D, p.x0, p.uPrev, opts, 'tol', 1e-10);
  qvAssert(strcmp(sol.statusText, 'optimal'), '%s: %s', name, sol.statusText);
  ref = glpkDuals(p);
  qvAssertRel(sol.objective, ref.objective, 1e-7, [name ': objective']);
  scale = max(1, max(abs(ref.all)));
  for f = {'dynamics', 'uMin', 'uMax', 'duMin', 'duMax', 'yMin', 'yMax'}
    got = sol.lambda.(f{1});
    want = ref.(f{1});
    qvAssert(isequal(size(got), size(want)), '%s: lambda.%s is %d x %d, expected %d x %d', ...
             name, f{1}, size(got), size(want));
    err = max(abs(got(:) - want(:)) ./ scale);
    qvAssert(isempty(err) || err <= 1e-6, '%s: lambda.%s differs from glpk by %.3g (scale %.3g)', ...
             name, f{1}, err, scale);
  end
  % The signs the help promises (every group binds in some instance here).
  qvAssert(all(sol.lambda.uMin(:) >= -1e-8) && all(sol.lambda.duMin(:) >= -1e-8) && ...
           all(sol.lambda.yMin(:) >= -1e-8) && all(sol.lambda.uMax(:) <= 1e-8) && ...
           all(sol.lambda.duMax(:) <= 1e-8) && all(sol.lambda.yMax(:) <= 1e-8), ...
           '%s: a shadow price has the wrong sign', name);
end
end

function r = glpkDuals(p)
% The horizon problem in the variables [u(:); X(:); w(:)], u and X free,
% w >= 0, with rows: the dynamics x_{k+1} - A x_k - B u_k = E d_k (A x_0
% moved right), then per stage uMax (U), uMin (L), duMax (U), duMin (L),
% yMax (U: C x - w), yMin (L: C x + w). Returns glpk's lambda per group.
nx = size(p.A, 1); nu = size(p.B, 2); ny = size(p.C, 1); N = p.N;
nU = nu * N; nX = nx * N; nW = ny * N;
iu = @(k) (k * nu) + (1:nu);
ix = @(k) nU + (k - 1) * nx + (1:nx);
iw = @(k) nU + nX + (k * ny) + (1:ny);
nv = nU + nX + nW;
M = {}; rhs = {}; kinds = {}; group = {};
for k = 0:N - 1
  F = zeros(nx, nv);
  F(:, ix(k + 1)) = eye(nx);
  F(:, iu(k)) = -p.B;
  rd = p.E * p.D(:, k + 1);
  if k == 0
    rd = rd + p.A * p.x0;
  else
    F(:, ix(k)) = -p.A;
  end
  [M, rhs, kinds, group] = addRows(M, rhs, kinds, group, F, rd, 'S', 1);
  U = zeros(nu, nv);
  U(:, iu(k)) = eye(nu);
  [M, rhs, kinds, group] = addRows(M, rhs, kinds, group, U, p.uMax(:, k + 1), 'U', 3);
  [M, rhs, kinds, group] = addRows(M, rhs, kinds, group, U, p.uMin(:, k + 1), 'L', 2);
  lo = p.duMin(:, k + 1); hi = p.duMax(:, k + 1);
  if k == 0
    lo = lo + p.uPrev; hi = hi + p.uPrev;
  else
    U(:, iu(k - 1)) = -eye(nu);
  end
  [M, rhs, kinds, group] = addRows(M, rhs, kinds, group, U, hi, 'U', 5);
  [M, rhs, kinds, group] = addRows(M, rhs, kinds, group, U, lo, 'L', 4);
  Y = zeros(ny, nv);
  Y(:, ix(k + 1)) = p.C;
  Y(:, iw(k)) = -eye(ny);
  [M, rhs, kinds, group] = addRows(M, rhs, kinds, group, Y, p.yMax(:, k + 1), 'U', 7);
  Y(:, iw(k)) = eye(ny);
  [M, rhs, kinds, group] = addRows(M, rhs, kinds, group, Y, p.yMin(:, k + 1), 'L', 6);
end
c = [p.uCost(:); zeros(nX, 1); p.wCost(:)];
lb = [-inf(nU + nX, 1); zeros(nW, 1)];
ub = inf(nv, 1);
param.msglev = 0;
[~, fmin, errnum, extra] = glpk(c, sparse(vertcat(M{:})), vertcat(rhs{:}), lb, ub, ...
                                vertcat(kinds{:})', repmat('C', 1, nv), 1, param);
qvAssert(errnum == 0 && extra.status == 5, 'glpk: error %d, status %d', errnum, extra.status);
g = vertcat(group{:});
lambda = extra.lambda(:);
names = {'dynamics', 'uMin', 'uMax', 'duMin', 'duMax', 'yMin', 'yMax'};
rows = [nx, nu, nu, nu, nu, ny, ny];
for j = 1:7
  r.(names{j}) = reshape(lambda(g == j), rows(j), N);
end
r.objective = fmin;
r.all = lambda;
end

function [M, rhs, kinds, group] = addRows(M, rhs, kinds, group, m, r, kind, g)
% Rows with an infinite right-hand side stay free ('F', no bound).
M{end + 1} = m;
kind = repmat(kind, size(m, 1), 1);
kind(isinf(r)) = 'F';
r(isinf(r)) = 0;
rhs{end + 1} = r;
kinds{end + 1} = kind;
group{end + 1} = g * ones(size(m, 1), 1);
end
