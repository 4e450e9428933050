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
%   to uMin <= u_k <= uMax and duMin <= u_k - u_{k-1} <= duMax. Column k of
%   every nu x N or ny x N array below belongs to u_{k-1} (stage k).
%
%   MODEL  struct with fields A (nx x nx), B (nx x nu), C (ny x nx) and,
%          optionally, E (nx x nd; default none, nd = 0).
%   D      nd x N disturbance forecast, column k for stage k. The horizon N
%          is the number of columns of D. With nd = 0, pass [] and give 'N'.
%   X0     current state, nx entries.   UPREV  previous input, nu entries.
%   Model, D, X0 and UPREV must hold finite values only.
%
%   Bounds and prices, as fields of the struct OPTS or as name-value pairs
%   (names are case-insensitive; pairs override fields). Each may be
%     - the full nu x N (ny x N) array;
%     - a vector of nu (ny) entries, one value per input (output) for every
%       stage: a column, or a row where that is unambiguous (not when nu = N
%       (ny = N), where a 1 x N row could be meant per stage);
%     - a scalar for all.
%     uMin, uMax     input bounds                          (required if nu > 0)
%     uCost          price per unit of each input          (required if nu > 0)
%     duMin, duMax   bounds on u_k - u_{k-1}; default: wide enough never to
%                    bind, +/- (2*spread + 1) where spread is the range
%                    spanned by uMin, uMax and uPrev
%     yMin, yMax     soft output band                      (required if ny > 0)
%     wCost          price per unit of band violation      (required if ny > 0)
%     N              horizon, needed only when D has no rows
%   Bounds and prices must be finite (for a bound that should not bind, use
%   a large finite number).
%
%   Solver settings (defaults in brackets):
%     maxIter [100] an integer in [0, 2^31); eta [0.99] in [0, 1];
%     tolEq, tolIneq, tolDual, tolHom, tolGap, tolTau [1e-8 each], each
%                positive and finite; 'tol' sets all six at once (the
%                single names override it).
%     warmStart  a previous SOL (or its field iterate) to start from instead
%                of x = 0, y = 0, z = s = 1, tau = kappa = 1; it must come from
%                a problem of the same sizes. Its stages are shifted by
%                warmShift [1] stages (the last stage repeated), which suits
%                the next step of a closed loop; use 0 to re-solve in place.
%                A previous solve that ended 'infeasible', 'unbounded',
%                'inconclusive' or in a 'numerical breakdown', or whose
%                iterate is not finite with tau > 0, gives no useful start:
%                the cold start is used then (SOL.warmStarted is false), so a
%                closed loop can pass on every SOL.
%     warmFloor  [1e-2] lower bound put on z, s and kappa of a warm start,
%                which keeps the start away from the boundary
%     display    ['off'] or 'final': print one line after the solve with the
%                status, the iterations, the objective, the largest
%                residuals of the LP at x/tau, y/tau, z/tau, s/tau in the
%                data's own units (primal: dynamics and bound rows; dual;
%                gap: objective minus dual objective) and both times
%
%   SOL has the fields
%     u          nu x N   planned inputs; apply u(:,1)
%     x          nx x N   predicted states x_1..x_N
%     y          ny x N   predicted outputs C*x
%     w          ny x N   violations of the soft output band
%     objective  the cost of the plan, uCost and wCost against u and w
%     lambda     shadow prices: each entry is the change of the optimal
%                objective per unit increase of one number of the problem
%                (from the solver's y/tau and z/tau), in the fields
%                  dynamics  nx x N: column k for a unit of state added to
%                            the right-hand side of x_k = A*x_{k-1} + ... at
%                            stage k (to E*d_{k-1}); its negative is the
%                            value of a unit of state there
%                  uMin, uMax, duMin, duMax   nu x N, per bound entry
%                  yMin, yMax                 ny x N, per band entry
%                so lambda.uMin, lambda.duMin, lambda.yMin >= 0 and
%                lambda.uMax, lambda.duMax, lambda.yMax <= 0; an entry is 0
%                (up to the tolerances) where its bound does not bind.
%     iter, status        as returned by quorvane
%     statusText the outcome in words (see QUORVANESTATUSWORD): 'optimal',
%                'infeasible', 'unbounded', 'iteration limit',
%                'numerical breakdown' or 'inconclusive'
%     message    '' or a note on the data, naming the first offending entry:
%                uMin > uMax or duMin > duMax at some stage (then the solve
%                ends 'infeasible', which stays the answer), or a crossed
%                output band yMin > yMax (also given as a warning)
%     time       processor time of the solve inside the MEX call, in seconds
%     wallTime   wall-clock time of this whole quorvaneMpc call (checks,
%                layout, solve and unpacking), in seconds
%     warmStarted  true when the solve began from the warm start, false when
%                it began from the cold start
%     iterate    the solver's final homogeneous point (x, y, z, s, tau,
%                kappa), for a warm start of the next call
%     dims       nx, nu, nd, ny and N
%     start      the starting point the solve began from (x, y, z, s, tau,
%                kappa)
%   u, x, y, w, objective and lambda are meaningful when statusText is
%   'optimal' (and approximate after 'iteration limit'); after
%   'infeasible', 'unbounded', 'inconclusive' and 'numerical breakdown' they
%   are NaN (of the same sizes), and the infeasibility certificates of
%   'infeasible' and 'unbounded' are in SOL.iterate.
%
%   Errors carry the identifiers quorvaneMpc:nargin, :model, :size,
%   :badValue, :missing, :badOption and :warmStart, and name the argument
%   (and for a non-finite value its first such element). The warning for a
%   crossed output band is quorvaneMpc:crossedBand.
%
%   Example:
%     model = struct('A', 0.95, 'B', 0.5, 'E', 1, 'C', 1);
%     sol = quorvaneMpc(model, zeros(1, 24), 20, 0, 'uMin', 0, 'uMax', 4, ...
%                       'yMin', 19, 'yMax', 23, 'uCost', 1, 'wCost', 100);
%     plot(sol.y)
%
%   See also QUORVANE, QUORVANESTATUSWORD.

wallStart = tic;
if nargin < 4
  error('quorvaneMpc:nargin', ...
        'quorvaneMpc needs at least MODEL, D, X0 and UPREV; %d given', nargin);
end
opts = collectOptions(varargin);

% ---- the model ----------------------------------------------------------
if ~isstruct(model) || numel(model) ~= 1
  error('quorvaneMpc:model', 'MODEL must be a struct with fields A, B, C and optionally E');
end
if ~isfield(model, 'A')
  error('quorvaneMpc:model', 'MODEL has no field A');
elseif ~isfield(model, 'B')
  error('quorvaneMpc:model', 'MODEL has no field B');
elseif ~isfield(model, 'C')
  error('quorvaneMpc:model', 'MODEL has no field C');
end
A = realArray('MODEL.A', model.A);
B = realArray('MODEL.B', model.B);
C = realArray('MODEL.C', model.C);
if isfield(model, 'E') && ~(size(model.E, 1) == 0 && size(model.E, 2) == 0)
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
if ~all(isfinite(A(:))), notFinite('MODEL.A', A, 'the model'); end
if ~all(isfinite(B(:))), notFinite('MODEL.B', B, 'the model'); end
if ~all(isfinite(E(:))), notFinite('MODEL.E', E, 'the model'); end
if ~all(isfinite(C(:))), notFinite('MODEL.C', C, 'the model'); end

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
  horizonFrom = sprintf('N = %d as given by the option N', N);
  nFromD = false;
else
  N = size(D, 2);
  if size(D, 1) ~= nd
    error('quorvaneMpc:size', 'D must have nd = %d rows (columns of MODEL.E); it is %s', ...
          nd, sizeText(D));
  end
  if isfield(opts, 'n') && ~isequal(double(opts.n), N)
    error('quorvaneMpc:size', 'N is %g but D has %d columns', double(opts.n), N);
  end
  if ~all(isfinite(D(:))), notFinite('D', D, 'the forecast D'); end
  horizonFrom = sprintf('N = %d is the number of columns of D', N);
  nFromD = true;
end
x0 = vectorOf('X0', x0, nx, 'nx', 'the state X0');
uPrev = vectorOf('UPREV', uPrev, nu, 'nu', 'the previous input UPREV');

% ---- bounds and prices --------------------------------------------------
h = struct('N', N, 'from', horizonFrom, 'fromD', nFromD);
uMin = stageArray(opts, 'uMin', nu, 'nu', h, [], 'bound');
uMax = stageArray(opts, 'uMax', nu, 'nu', h, [], 'bound');
uCost = stageArray(opts, 'uCost', nu, 'nu', h, [], 'price');
spread = max([uMax(:); uPrev; 0]) - min([uMin(:); uPrev; 0]);
wide = 2 * spread + 1;
duMin = stageArray(opts, 'duMin', nu, 'nu', h, -wide, 'bound');
duMax = stageArray(opts, 'duMax', nu, 'nu', h, wide, 'bound');
yMin = stageArray(opts, 'yMin', ny, 'ny', h, [], 'bound');
yMax = stageArray(opts, 'yMax', ny, 'ny', h, [], 'bound');
wCost = stageArray(opts, 'wCost', ny, 'ny', h, [], 'price');

% Crossed bounds: the first offending entry, in stage order.
message = crossedText('uMin', 'uMax', uMin, uMax, 'input %d has no admissible value');
if isempty(message)
  message = crossedText('duMin', 'duMax', duMin, duMax, ...
                        'the change of input %d has no admissible value');
end
band = crossedText('yMin', 'yMax', yMin, yMax, ...
                   'output %d pays for a violation of its band whatever the plan');
if ~isempty(band)
  warning('quorvaneMpc:crossedBand', '%s', band);
  if isempty(message)
    message = band;
  else
    message = [message, '; ', band];
  end
end

% ---- solver settings ----------------------------------------------------
tol = tolOption(opts, 'tol', 1e-8);
tols = [tolOption(opts, 'tolEq', tol), tolOption(opts, 'tolIneq', tol), ...
        tolOption(opts, 'tolDual', tol), tolOption(opts, 'tolHom', tol), ...
        tolOption(opts, 'tolGap', tol), tolOption(opts, 'tolTau', tol)];
maxIter = scalarOption(opts, 'maxIter', 100);
if maxIter < 0 || maxIter ~= round(maxIter) || maxIter >= 2^31
  error('quorvaneMpc:badValue', 'maxIter must be an integer in [0, 2^31); it is %g', maxIter);
end
eta = scalarOption(opts, 'eta', 0.99);
if ~(eta >= 0 && eta <= 1)
  error('quorvaneMpc:badValue', 'eta must lie in [0, 1]; it is %g', eta);
end
display = 'off';
if isfield(opts, 'display')
  display = opts.display;
  if ~(ischar(display) && any(strcmp(display, {'off', 'final'})))
    error('quorvaneMpc:badValue', 'display must be ''off'' or ''final''');
  end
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
warmStarted = ~isempty(start);
if ~warmStarted
  start = struct('x', zeros(nVar, 1), 'y', zeros(nEq, 1), 'z', ones(nIneq, 1), ...
                 's', ones(nIneq, 1), 'tau', 1, 'kappa', 1);
end

% ---- solve --------------------------------------------------------------
[xh, yh, zh, sh, tau, kappa, iter, status, time] = quorvane( ...
    A, B, E, C, D, x0, uPrev, uMin, uMax, duMin, duMax, yMin, yMax, uCost, wCost, N, ...
    start.x, start.y, start.z, start.s, start.tau, start.kappa, maxIter, ...
    tols(1), tols(2), tols(3), tols(4), tols(5), tols(6), eta);

% ---- unpack: stage k of x is [u_k; x_{k+1}; u_k; w_k] ------------------
finiteIterate = all(isfinite(xh)) && all(isfinite(yh)) && all(isfinite(zh)) && ...
                all(isfinite(sh)) && isfinite(tau) && isfinite(kappa);
% The solver stops at once on a numerical breakdown and hands back the last finite iterate with
% status 0 before the limit; an infeasibility test passed without a sign (also status 0 before
% the limit) has the small tau of that test.
brokeDown = status == 0 && iter < maxIter && ~(tau <= tols(6) * max(1, kappa));
statusText = quorvaneStatusWord(status, iter, maxIter, finiteIterate && ~brokeDown);
if any(strcmp(statusText, {'infeasible', 'unbounded', 'numerical breakdown', 'inconclusive'}))
  % No plan: a certificate or a broken iterate, not to be applied.
  sol.u = NaN(nu, N);
  sol.x = NaN(nx, N);
  sol.y = NaN(ny, N);
  sol.w = NaN(ny, N);
  sol.objective = NaN;
  nanU = NaN(nu, N);
  nanY = NaN(ny, N);
  sol.lambda = struct('dynamics', NaN(nx, N), 'uMin', nanU, 'uMax', nanU, 'duMin', nanU, ...
                      'duMax', nanU, 'yMin', nanY, 'yMax', nanY);
else
  stage = reshape(xh / tau, nu + na + ny, N);
  sol.u = stage(1:nu, :);
  sol.x = stage(nu + 1:nu + nx, :);
  sol.y = C * sol.x;
  sol.w = stage(nu + na + 1:nu + na + ny, :);
  sol.objective = sum(sum(uCost .* sol.u)) + sum(sum(wCost .* sol.w));
  % Row groups of z: uMax, -uMin, duMax, -duMin (nu x N each), yMax, -yMin,
  % w >= 0 (ny x N each). The objective changes by -z per unit of a row's
  % right-hand side, and by +y per unit added to a stage's dynamics.
  zu = reshape(zh(1:4 * nu * N) / tau, nu, 4 * N);
  zy = reshape(zh(4 * nu * N + 1:nIneq) / tau, ny, 3 * N);
  yk = reshape(yh / tau, na, N);
  sol.lambda = struct('dynamics', yk(1:nx, :), 'uMin', zu(:, N + 1:2 * N), ...
                      'uMax', -zu(:, 1:N), 'duMin', zu(:, 3 * N + 1:4 * N), ...
                      'duMax', -zu(:, 2 * N + 1:3 * N), 'yMin', zy(:, N + 1:2 * N), ...
                      'yMax', -zy(:, 1:N));
end
sol.iter = iter;
sol.status = status;
sol.statusText = statusText;
sol.message = message;
sol.time = time;
sol.wallTime = 0;
sol.warmStarted = warmStarted;
sol.iterate = struct('x', xh, 'y', yh, 'z', zh, 's', sh, 'tau', tau, 'kappa', kappa);
sol.dims = struct('nx', nx, 'nu', nu, 'nd', nd, 'ny', ny, 'N', N);
sol.start = start;
if strcmp(display, 'final')
  r = lpResiduals(A, B, E, C, D, x0, uPrev, uMin, uMax, duMin, duMax, yMin, yMax, ...
                  uCost, wCost, xh / tau, yh / tau, zh / tau, sh / tau, nx, nu, ny, N);
  sol.wallTime = toc(wallStart);
  fprintf(['quorvaneMpc: %s after %d iterations, objective %.10g; largest residuals: ' ...
           'primal %.3g, dual %.3g, gap %.3g; time %.3g ms (wall %.3g ms)\n'], statusText, ...
          iter, sol.objective, r(1), r(2), r(3), 1e3 * time, 1e3 * sol.wallTime);
else
  sol.wallTime = toc(wallStart);
end
end

% =========================================================================

function opts = collectOptions(args)
% One struct with lower-case field names, from an optional leading struct
% followed by name-value pairs.
opts = struct();
first = 1;
if ~isempty(args) && isstruct(args{1})
  if numel(args{1}) ~= 1
    error('quorvaneMpc:badOption', 'the options struct must be a single struct');
  end
  names = fieldnames(args{1});
  for i = 1:numel(names)
    opts.(lower(names{i})) = args{1}.(names{i});
  end
  first = 2;
end
if mod(numel(args) - first + 1, 2) ~= 0
  error('quorvaneMpc:badOption', 'options must come as name-value pairs');
end
for i = first:2:numel(args)
  if ~ischar(args{i})
    error('quorvaneMpc:badOption', 'option name %d must be a character vector', ...
          (i - first) / 2 + 1);
  end
  opts.(lower(args{i})) = args{i + 1};
end
known = {'umin', 'umax', 'dumin', 'dumax', 'ymin', 'ymax', 'ucost', 'wcost', 'n', ...
         'maxiter', 'eta', 'tol', 'toleq', 'tolineq', 'toldual', 'tolhom', 'tolgap', ...
         'toltau', 'warmstart', 'warmshift', 'warmfloor', 'display'};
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
if ~isa(v, 'double') || issparse(v)
  v = full(double(v));
end
end

function notFinite(name, v, what)
% Raises the error for the first NaN or Inf of V, naming the element.
i = find(~isfinite(v), 1);
if isvector(v)
  where = sprintf('%s(%d)', name, i);
else
  [r, c] = ind2sub(size(v), i);
  where = sprintf('%s(%d,%d)', name, r, c);
end
if strcmp(what, 'bound')
  hint = ['bounds must be finite (for a bound that should not bind, use a large ' ...
          'finite number)'];
elseif strcmp(what, 'price')
  hint = 'prices must be finite';
else
  hint = sprintf('%s must hold only finite values', what);
end
error('quorvaneMpc:badValue', '%s is %g: %s', where, v(i), hint);
end

function t = sizeText(v)
t = sprintf('%d x %d', size(v, 1), size(v, 2));
end

function v = vectorOf(name, v, n, what, meaning)
v = realArray(name, v);
if numel(v) ~= n || (n > 0 && ~isvector(v))
  error('quorvaneMpc:size', '%s must be a vector of %s = %d entries; it is %s', ...
        name, what, n, sizeText(v));
end
if ~all(isfinite(v))
  notFinite(name, v, meaning);
end
v = v(:);
end

function v = stageArray(opts, name, rows, what, h, default, kind)
% A rows x N array from a full array, a vector of one value per row (a
% column, or a row where rows ~= N), or a scalar.
N = h.N;
key = lower(name);
if isfield(opts, key)
  v = realArray(name, opts.(key));
elseif rows == 0 || N == 0
  v = zeros(rows, N);
  return;
elseif ~isempty(default)
  v = default(ones(rows, N));
  return;
else
  error('quorvaneMpc:missing', 'give %s (%s x N = %d x %d, a vector of %d entries or a scalar)', ...
        name, what, rows, N, rows);
end
m = size(v, 1);
n = size(v, 2);
if ~all(isfinite(v(:)))
  notFinite(name, v, kind);
end
if m == rows && n == N && ndims(v) == 2
  return;
elseif m == 1 && n == 1
  v = v(ones(rows, N));
elseif m == rows && n == 1
  v = v(:, ones(1, N));
elseif m == 1 && n == rows && rows ~= N
  v = v.';
  v = v(:, ones(1, N));
elseif rows * N == 0 && isempty(v)
  v = zeros(rows, N);
elseif m == 1 && n == rows
  unit = 'output';
  if strcmp(what, 'nu')
    unit = 'input';
  end
  error('quorvaneMpc:size', ['%s is 1 x %d with %s = N = %d, so a row is ambiguous: give ' ...
        'one value per %s as a %d x 1 column, or the full %d x %d array'], name, n, what, N, ...
        unit, rows, rows, N);
else
  text = sprintf('%s must be %s x N = %d x %d, a vector of %s = %d entries or a scalar; it is %s', ...
                 name, what, rows, N, what, rows, sizeText(v));
  if m == rows && n > N && h.fromD
    text = sprintf(['%s. %s: if the horizon has %d stages, D is %d column(s) short ' ...
                    '(the forecast must cover every stage)'], text, h.from, n, n - N);
  else
    text = sprintf('%s (%s)', text, h.from);
  end
  error('quorvaneMpc:size', '%s', text);
end
end

function text = crossedText(loName, hiName, lo, hi, consequence)
% '' or a sentence on the first stage (then the first row) where lo > hi.
text = '';
bad = lo > hi;
if any(bad(:))
  i = find(bad, 1);
  [r, k] = ind2sub(size(bad), i);
  text = sprintf(['%s(%d,%d) = %g exceeds %s(%d,%d) = %g: at stage %d, ', consequence], ...
                 loName, r, k, lo(i), hiName, r, k, hi(i), k, r);
end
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

function v = tolOption(opts, name, default)
key = lower(name);
if ~isfield(opts, key)
  v = default;
  return;
end
v = opts.(key);
if ~(isnumeric(v) && isscalar(v) && isreal(v))
  error('quorvaneMpc:badValue', '%s must be a real scalar', name);
end
v = double(v);
if ~(v > 0 && v < Inf)
  error('quorvaneMpc:badValue', '%s must be positive and finite; it is %g', name, v);
end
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
if ~isfield(prev, 'x'), warmField('x'); end
if ~isfield(prev, 'y'), warmField('y'); end
if ~isfield(prev, 'z'), warmField('z'); end
if ~isfield(prev, 's'), warmField('s'); end
if ~isfield(prev, 'tau'), warmField('tau'); end
if ~isfield(prev, 'kappa'), warmField('kappa'); end
nIneq = N * (4 * nu + 3 * ny);
warmSize('x', prev.x, N * (nu + na + ny));
warmSize('y', prev.y, N * na);
warmSize('z', prev.z, nIneq);
warmSize('s', prev.s, nIneq);
% An infeasibility certificate or a broken-down iterate is no point to start
% from: the cold start serves instead (START empty).
start = [];
if isfield(outcome, 'statusText') && any(strcmp(outcome.statusText, ...
    {'infeasible', 'unbounded', 'numerical breakdown', 'inconclusive'}))
  return;
end
tau = prev.tau;
if ~(isscalar(tau) && isfinite(tau) && tau > 0) || ~all(isfinite(prev.x(:))) || ...
   ~all(isfinite(prev.y(:))) || ~all(isfinite(prev.z(:))) || ~all(isfinite(prev.s(:))) || ...
   ~(isscalar(prev.kappa) && isfinite(prev.kappa))
  return;
end
% Stage k of the new point is stage min(k + shift, N) of the old one: x and
% y are stage-major, z and s stage-major inside each of the seven row
% groups, four of nu rows and three of ny rows.
keep = [min(shift, N) + 1:N, N(ones(1, min(shift, N)))];
if N == 0
  keep = zeros(1, 0);
end
nStage = nu + na + ny;
ix = reshape(1:nStage * N, nStage, N);
ix = ix(:, keep);
iy = reshape(1:na * N, na, N);
iy = iy(:, keep);
gu = reshape(1:4 * N, N, 4);
gu = gu(keep, :);
gy = reshape(1:3 * N, N, 3);
gy = gy(keep, :);
iu = reshape(1:4 * nu * N, nu, 4 * N);
iu = iu(:, gu(:));
iw = reshape(4 * nu * N + 1:nIneq, ny, 3 * N);
iw = iw(:, gy(:));
iz = [iu(:); iw(:)];
x = prev.x(:);
y = prev.y(:);
z = prev.z(:);
s = prev.s(:);
start.x = x(ix(:)) / tau;
start.y = y(iy(:)) / tau;
start.z = max(z(iz) / tau, floorValue);
start.s = max(s(iz) / tau, floorValue);
start.tau = 1;
start.kappa = max(prev.kappa / tau, floorValue);
end

function warmField(name)
error('quorvaneMpc:warmStart', 'warmStart has no field %s (pass a previous solution)', name);
end

function warmSize(name, v, n)
if numel(v) ~= n
  error('quorvaneMpc:warmStart', ['warmStart.%s has %d entries but this problem needs %d ' ...
        '(a previous solution of the same sizes)'], name, numel(v), n);
end
end

function r = lpResiduals(A, B, E, C, D, x0, uPrev, uMin, uMax, duMin, duMax, yMin, yMax, ...
                         uCost, wCost, x, y, z, s, nx, nu, ny, N)
% Largest residuals of the LP at (x, y, z, s), in the data's units: primal
% (dynamics rows and bound rows, H*x + s - c), dual (g + F'*y + H'*z) and
% the gap g'*x + b'*y + c'*z.
na = nx + nu;
if N == 0
  r = [0, 0, 0];
  return;
end
st = reshape(x, nu + na + ny, N);
U = st(1:nu, :);
X = st(nu + 1:nu + nx, :);
V = st(nu + nx + 1:nu + na, :);
W = st(nu + na + 1:end, :);
Xp = [x0, X(:, 1:N - 1)];
Vp = [uPrev, V(:, 1:N - 1)];
Yk = reshape(y, na, N);
Yx = Yk(1:nx, :);
Yv = Yk(nx + 1:na, :);
Z = reshape(z(1:4 * nu * N), nu, 4 * N);
S = reshape(s(1:4 * nu * N), nu, 4 * N);
Zy = reshape(z(4 * nu * N + 1:end), ny, 3 * N);
Sy = reshape(s(4 * nu * N + 1:end), ny, 3 * N);
g1 = 1:N; g2 = N + 1:2 * N; g3 = 2 * N + 1:3 * N; g4 = 3 * N + 1:4 * N;
CX = C * X;
primal = [A * Xp + B * U + E * D - X; U - V];
bounds = [U + S(:, g1) - uMax, -U + S(:, g2) + uMin, U - Vp + S(:, g3) - duMax, ...
          -U + Vp + S(:, g4) + duMin];
band = [CX - W + Sy(:, g1) - yMax, -CX - W + Sy(:, g2) + yMin, -W + Sy(:, g3)];
Yn = [Yx(:, 2:N), zeros(nx, 1)];
Zn = [Z(:, g4(2:N)) - Z(:, g3(2:N)), zeros(nu, 1)];
dual = [uCost + B' * Yx + Yv + Z(:, g1) - Z(:, g2) + Z(:, g3) - Z(:, g4); ...
        -Yx + A' * Yn + C' * (Zy(:, g1) - Zy(:, g2)); -Yv + Zn; ...
        wCost - Zy(:, g1) - Zy(:, g2) - Zy(:, g3)];
gx = sum(sum(uCost .* U)) + sum(sum(wCost .* W));
by = -sum(sum((E * D) .* Yx)) - (A * x0)' * Yx(:, 1);
cz = sum(sum(uMax .* Z(:, g1))) - sum(sum(uMin .* Z(:, g2))) + sum(sum(duMax .* Z(:, g3))) ...
     - sum(sum(duMin .* Z(:, g4))) + uPrev' * (Z(:, 2 * N + 1) - Z(:, 3 * N + 1)) ...
     + sum(sum(yMax .* Zy(:, g1))) - sum(sum(yMin .* Zy(:, g2)));
r = [max(abs([primal(:); bounds(:); band(:); 0])), max(abs([dual(:); 0])), abs(gx + by + cz)];
end
