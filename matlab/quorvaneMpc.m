function sol = quorvaneMpc(model, D, x0, uPrev, varargin)
%QUORVANEMPC  Economic MPC over a horizon: lays out, solves and unpacks one LP.
%
%   SOL = QUORVANEMPC(MODEL, D, X0, UPREV, OPTS)
%   SOL = QUORVANEMPC(MODEL, D, X0, UPREV, 'Name', Value, ...)
%   SOL = QUORVANEMPC(MODEL, D, X0, UPREV, OPTS, 'Name', Value, ...)
%
%   Plans the inputs u_0..u_{N-1} of the model
%
%       x_{k+1} = A*x_k + B*u_k + E*d_k,     outputs y_k = C*x_{k+1},
%
%   from x_0 = X0 with the input UPREV applied before the horizon, so as to
%   minimise  sum_k uCost(:,k)'*u_k + wCost(:,k)'*w_k  where w_k >= 0 is the
%   amount by which y_k leaves its soft band [yMin(:,k), yMax(:,k)], subject
%   to uMin <= u_k <= uMax and duMin <= u_k - u_{k-1} <= duMax.
%
%   MODEL  struct with fields A (nx x nx), B (nx x nu), C (ny x nx) and,
%          optionally, E (nx x nd; default none, nd = 0).
%   D      nd x N disturbance forecast, column k for stage k; its columns give
%          the horizon N. With nd = 0, pass [] and give 'N'.
%   X0     current state, nx entries.   UPREV  previous input, nu entries.
%
%   Bounds and prices, as fields of the struct OPTS or as name-value pairs
%   (names are case-insensitive; pairs override fields). Each may be a full
%   nu x N (or ny x N) array, a column with one value per input (output) for
%   every stage, or a scalar for all. All values must be finite.
%     uMin, uMax     input bounds                          (required if nu > 0)
%     uCost          price per unit of each input          (required if nu > 0)
%     duMin, duMax   bounds on u_k - u_{k-1}; default: wide enough never to
%                    bind, +/- (2*spread + 1) where spread is the range
%                    spanned by uMin, uMax and uPrev
%     yMin, yMax     soft output band                      (required if ny > 0)
%     wCost          price per unit of band violation      (required if ny > 0)
%     N              horizon, needed only when D has no rows
%
%   Solver settings (defaults in brackets):
%     maxIter [100], eta [0.99], tolEq, tolIneq, tolDual, tolHom, tolGap,
%     tolTau [1e-8 each]; 'tol' sets all six tolerances at once.
%     warmStart  a previous SOL (or its field iterate) to start from instead
%                of x = 0, y = 0, z = s = 1, tau = kappa = 1; it must come from
%                a problem of the same sizes. Its stages are shifted by
%                warmShift [1] stages (the last stage repeated), which suits
%                the next step of a closed loop; use 0 to re-solve in place.
%                A previous solve that ended 'infeasible', 'unbounded' or in
%                a 'numerical breakdown' gives no useful start: the cold
%                start is used then, so a closed loop can pass on every SOL.
%     warmFloor  [1e-2] lower bound put on z, s and kappa of a warm start,
%                which keeps the start away from the boundary
%
%   SOL has the fields
%     u          nu x N   planned inputs; apply u(:,1)
%     x          nx x N   predicted states x_1..x_N
%     y          ny x N   predicted outputs C*x
%     w          ny x N   violations of the soft output band
%     objective  the cost of the plan, uCost and wCost against u and w
%     iter, status, time    as returned by quorvane
%     statusText the outcome in words (see QUORVANESTATUSWORD): 'optimal',
%                'infeasible', 'unbounded', 'iteration limit',
%                'numerical breakdown' or 'inconclusive'
%     iterate    the solver's final homogeneous point (x, y, z, s, tau,
%                kappa), for a warm start of the next call
%     dims       nx, nu, nd, ny and N
%     start      the starting point the solve began from (x, y, z, s, tau,
%                kappa)
%   u, x, y, w and objective are meaningful when statusText is 'optimal'
%   (and approximate after 'iteration limit'); the infeasibility
%   certificates of 'infeasible' and 'unbounded' are in SOL.iterate.
%
%   Example:
%     model = struct('A', 0.95, 'B', 0.5, 'E', 1, 'C', 1);
%     sol = quorvaneMpc(model, zeros(1, 24), 20, 0, 'uMin', 0, 'uMax', 4, ...
%                       'yMin', 19, 'yMax', 23, 'uCost', 1, 'wCost', 100);
%     plot(sol.y)
%
%   See also QUORVANE, QUORVANESTATUSWORD.

if nargin < 4
  error('quorvaneMpc:nargin', ...
        'quorvaneMpc needs at least MODEL, D, X0 and UPREV; %d given', nargin);
end
opts = collectOptions(varargin);

% ---- the model ----------------------------------------------------------
if ~isstruct(model) || ~isscalar(model)
  error('quorvaneMpc:model', 'MODEL must be a struct with fields A, B, C and optionally E');
end
for f = {'A', 'B', 'C'}
  if ~isfield(model, f{1})
    error('quorvaneMpc:model', 'MODEL has no field %s', f{1});
  end
end
A = realArray('MODEL.A', model.A);
B = realArray('MODEL.B', model.B);
C = realArray('MODEL.C', model.C);
if isfield(model, 'E') && ~isequal(size(model.E), [0, 0])
  E = realArray('MODEL.E', model.E);
else
  E = zeros(size(A, 1), 0);
end
nx = size(A, 1);
if size(A, 2) ~= nx
  error('quorvaneMpc:size', 'MODEL.A must be square; it is %s', sizeText(A));
end
nu = size(B, 2);
if size(B, 1) ~= nx
  error('quorvaneMpc:size', 'MODEL.B must have nx = %d rows (as MODEL.A); it is %s', ...
        nx, sizeText(B));
end
nd = size(E, 2);
if size(E, 1) ~= nx
  error('quorvaneMpc:size', 'MODEL.E must have nx = %d rows (as MODEL.A); it is %s', ...
        nx, sizeText(E));
end
ny = size(C, 1);
if size(C, 2) ~= nx
  error('quorvaneMpc:size', 'MODEL.C must have nx = %d columns (as MODEL.A); it is %s', ...
        nx, sizeText(C));
end
finiteOrFail('MODEL.A', A); finiteOrFail('MODEL.B', B);
finiteOrFail('MODEL.E', E); finiteOrFail('MODEL.C', C);

% ---- horizon, forecast, current state -----------------------------------
D = realArray('D', D);
if isempty(D) && nd == 0
  if ~isfield(opts, 'n')
    error('quorvaneMpc:missing', 'D is empty (no disturbances): give the horizon as ''N''');
  end
  N = opts.n;
  if ~(isnumeric(N) && isscalar(N) && isreal(N) && isfinite(N) && N >= 0 && N == round(N))
    error('quorvaneMpc:badValue', 'N must be a non-negative integer');
  end
  N = double(N);
  D = zeros(0, N);
else
  N = size(D, 2);
  if size(D, 1) ~= nd
    error('quorvaneMpc:size', 'D must have nd = %d rows (columns of MODEL.E); it is %s', ...
          nd, sizeText(D));
  end
  if isfield(opts, 'n') && ~isequal(double(opts.n), N)
    error('quorvaneMpc:size', 'N is %g but D has %d columns', double(opts.n), N);
  end
end
finiteOrFail('D', D);
x0 = vectorOf('X0', x0, nx, 'nx');
uPrev = vectorOf('UPREV', uPrev, nu, 'nu');

% ---- bounds and prices --------------------------------------------------
uMin = stageArray(opts, 'uMin', nu, N, 'nu', []);
uMax = stageArray(opts, 'uMax', nu, N, 'nu', []);
uCost = stageArray(opts, 'uCost', nu, N, 'nu', []);
spread = max([uMax(:); uPrev(:); 0]) - min([uMin(:); uPrev(:); 0]);
wide = 2 * spread + 1;
duMin = stageArray(opts, 'duMin', nu, N, 'nu', -wide);
duMax = stageArray(opts, 'duMax', nu, N, 'nu', wide);
yMin = stageArray(opts, 'yMin', ny, N, 'ny', []);
yMax = stageArray(opts, 'yMax', ny, N, 'ny', []);
wCost = stageArray(opts, 'wCost', ny, N, 'ny', []);

% ---- solver settings ----------------------------------------------------
tol = scalarOption(opts, 'tol', 1e-8);
tols = zeros(1, 6);
tolNames = {'tolEq', 'tolIneq', 'tolDual', 'tolHom', 'tolGap', 'tolTau'};
for i = 1:6
  tols(i) = scalarOption(opts, tolNames{i}, tol);
end
maxIter = scalarOption(opts, 'maxIter', 100);
if maxIter < 0 || maxIter ~= round(maxIter) || maxIter >= 2^31
  error('quorvaneMpc:badValue', 'maxIter must be an integer in [0, 2^31); it is %g', maxIter);
end
eta = scalarOption(opts, 'eta', 0.99);
if ~(eta >= 0 && eta <= 1)
  error('quorvaneMpc:badValue', 'eta must lie in [0, 1]; it is %g', eta);
end

% ---- starting point -----------------------------------------------------
na = nx + nu;
nVar = N * (nu + na + ny);
nEq = N * na;
nIneq = N * (4 * nu + 3 * ny);
start = [];
if isfield(opts, 'warmstart') && ~isempty(opts.warmstart)
  shift = scalarOption(opts, 'warmShift', 1);
  if shift < 0 || shift ~= round(shift)
    error('quorvaneMpc:badValue', 'warmShift must be a non-negative integer; it is %g', shift);
  end
  floorValue = scalarOption(opts, 'warmFloor', 1e-2);
  if ~(floorValue > 0)
    error('quorvaneMpc:badValue', 'warmFloor must be positive; it is %g', floorValue);
  end
  start = warmPoint(opts.warmstart, nu, na, ny, N, shift, floorValue);
end
if isempty(start)
  start = struct('x', zeros(nVar, 1), 'y', zeros(nEq, 1), 'z', ones(nIneq, 1), ...
                 's', ones(nIneq, 1), 'tau', 1, 'kappa', 1);
end

% ---- solve --------------------------------------------------------------
[xh, yh, zh, sh, tau, kappa, iter, status, time] = quorvane( ...
    A, B, E, C, D, x0, uPrev, uMin, uMax, duMin, duMax, yMin, yMax, uCost, wCost, N, ...
    start.x, start.y, start.z, start.s, start.tau, start.kappa, maxIter, ...
    tols(1), tols(2), tols(3), tols(4), tols(5), tols(6), eta);

% ---- unpack: stage k of x is [u_k; x_{k+1}; u_k; w_k] ------------------
stage = reshape(xh / tau, nu + na + ny, N);
sol.u = stage(1:nu, :);
sol.x = stage(nu + (1:nx), :);
sol.y = C * sol.x;
sol.w = stage(nu + na + (1:ny), :);
sol.objective = sum(sum(uCost .* sol.u)) + sum(sum(wCost .* sol.w));
sol.iter = iter;
sol.status = status;
finiteIterate = all(isfinite([xh; yh; zh; sh; tau; kappa]));
sol.statusText = quorvaneStatusWord(status, iter, maxIter, finiteIterate);
sol.time = time;
sol.iterate = struct('x', xh, 'y', yh, 'z', zh, 's', sh, 'tau', tau, 'kappa', kappa);
sol.dims = struct('nx', nx, 'nu', nu, 'nd', nd, 'ny', ny, 'N', N);
sol.start = start;
end

% =========================================================================

function opts = collectOptions(args)
% One struct with lower-case field names, from an optional leading struct
% followed by name-value pairs.
opts = struct();
first = 1;
if ~isempty(args) && isstruct(args{1})
  if ~isscalar(args{1})
    error('quorvaneMpc:badOption', 'the options struct must be a single struct');
  end
  names = fieldnames(args{1});
  for i = 1:numel(names)
    opts.(lower(names{i})) = args{1}.(names{i});
  end
  first = 2;
end
rest = args(first:end);
if mod(numel(rest), 2) ~= 0
  error('quorvaneMpc:badOption', 'options must come as name-value pairs');
end
for i = 1:2:numel(rest)
  if ~ischar(rest{i})
    error('quorvaneMpc:badOption', 'option name %d must be a character vector', (i + 1) / 2);
  end
  opts.(lower(rest{i})) = rest{i + 1};
end
known = {'umin', 'umax', 'dumin', 'dumax', 'ymin', 'ymax', 'ucost', 'wcost', 'n', ...
         'maxiter', 'eta', 'tol', 'toleq', 'tolineq', 'toldual', 'tolhom', 'tolgap', ...
         'toltau', 'warmstart', 'warmshift', 'warmfloor'};
names = fieldnames(opts);
for i = 1:numel(names)
  if ~any(strcmp(names{i}, known))
    error('quorvaneMpc:badOption', 'unknown option ''%s''', names{i});
  end
end
end

function v = realArray(name, v)
if ~(isnumeric(v) || islogical(v)) || ~isreal(v)
  error('quorvaneMpc:badValue', '%s must be a real numeric array', name);
end
v = full(double(v));
end

function finiteOrFail(name, v)
if ~all(isfinite(v(:)))
  error('quorvaneMpc:badValue', ['%s must hold only finite values (for a bound that ' ...
        'should not bind, use a large finite number)'], name);
end
end

function t = sizeText(v)
t = sprintf('%d x %d', size(v, 1), size(v, 2));
end

function v = vectorOf(name, v, n, what)
v = realArray(name, v);
if numel(v) ~= n || (n > 0 && ~isvector(v))
  error('quorvaneMpc:size', '%s must be a vector of %s = %d entries; it is %s', ...
        name, what, n, sizeText(v));
end
finiteOrFail(name, v);
v = v(:);
end

function v = stageArray(opts, name, rows, N, what, default)
% A rows x N array from a full array, a column (one value per row), or a scalar.
key = lower(name);
if isfield(opts, key)
  v = realArray(name, opts.(key));
elseif rows == 0 || N == 0
  v = zeros(rows, N);
elseif ~isempty(default)
  v = default;
else
  error('quorvaneMpc:missing', 'give %s (%s x N = %d x %d, %d x 1 or a scalar)', ...
        name, what, rows, N, rows);
end
if isequal(size(v), [rows, N])
  % as given
elseif isscalar(v)
  v = repmat(v, rows, N);
elseif isequal(size(v), [rows, 1])
  v = repmat(v, 1, N);
elseif rows * N == 0 && isempty(v)
  v = zeros(rows, N);
else
  error('quorvaneMpc:size', '%s must be %s x N = %d x %d, %d x 1 or a scalar; it is %s', ...
        name, what, rows, N, rows, sizeText(v));
end
finiteOrFail(name, v);
end

function v = scalarOption(opts, name, default)
key = lower(name);
if ~isfield(opts, key)
  v = default;
  return;
end
v = opts.(key);
if ~(isnumeric(v) && isscalar(v) && isreal(v)) || isnan(v)
  error('quorvaneMpc:badValue', '%s must be a real scalar', name);
end
v = double(v);
end

function start = warmPoint(prev, nu, na, ny, N, shift, floorValue)
% The previous iterate divided by its tau, every stage block moved SHIFT
% stages earlier (the last stage repeated), z, s and kappa kept at least
% floorValue away from zero; empty when the previous solve gives no usable
% point.
outcome = prev;
if isfield(prev, 'iterate')
  prev = prev.iterate;
end
need = {'x', 'y', 'z', 's', 'tau', 'kappa'};
for i = 1:numel(need)
  if ~isfield(prev, need{i})
    error('quorvaneMpc:warmStart', 'warmStart has no field %s (pass a previous solution)', ...
          need{i});
  end
end
nIneq = N * (4 * nu + 3 * ny);
sizes = [N * (nu + na + ny), N * na, nIneq, nIneq];
for i = 1:4
  if numel(prev.(need{i})) ~= sizes(i)
    error('quorvaneMpc:warmStart', ['warmStart.%s has %d entries but this problem needs %d ' ...
          '(a previous solution of the same sizes)'], need{i}, numel(prev.(need{i})), sizes(i));
  end
end
% An infeasibility certificate or a broken-down iterate is no point to start
% from: the cold start serves instead (START empty).
start = [];
if isfield(outcome, 'statusText') && any(strcmp(outcome.statusText, ...
                                                 {'infeasible', 'unbounded', 'numerical breakdown'}))
  return;
end
tau = prev.tau;
if ~(isscalar(tau) && isfinite(tau) && tau > 0) || ...
   ~all(isfinite([prev.x(:); prev.y(:); prev.z(:); prev.s(:); prev.kappa]))
  return;
end
groups = [nu, nu, nu, nu, ny, ny, ny];
start.x = shiftStages(prev.x(:) / tau, nu + na + ny, N, shift);
start.y = shiftStages(prev.y(:) / tau, na, N, shift);
start.z = max(shiftGroups(prev.z(:) / tau, groups, N, shift), floorValue);
start.s = max(shiftGroups(prev.s(:) / tau, groups, N, shift), floorValue);
start.tau = 1;
start.kappa = max(prev.kappa / tau, floorValue);
end

function v = shiftStages(v, rows, N, shift)
if N == 0 || rows == 0 || shift == 0
  return;
end
m = reshape(v, rows, N);
keep = min(shift, N);
m = [m(:, keep + 1:N), repmat(m(:, N), 1, keep)];
v = m(:);
end

function v = shiftGroups(v, groups, N, shift)
at = 0;
for g = groups
  n = g * N;
  v(at + (1:n)) = shiftStages(v(at + (1:n)), g, N, shift);
  at = at + n;
end
end
