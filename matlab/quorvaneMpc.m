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
%     duMin, duMax   bounds on u_k - u_{k-1}; default -Inf and Inf: none
%     yMin, yMax     soft output band                      (required if ny > 0)
%     wCost          price per unit of band violation      (required if ny > 0)
%     N              horizon, needed only when D has no rows
%   A bound of -Inf (in uMin, duMin, yMin) or Inf (in uMax, duMax, yMax)
%   means no bound: that side of the constraint leaves the LP, and its
%   shadow price is 0. NaN, a lower bound of Inf and an upper bound of -Inf
%   are errors. Prices must be finite.
%
%   Solver settings (defaults in brackets):
%     maxIter [100] an integer in [0, 2^31); eta [0.99] in [0, 1];
%     tolEq, tolIneq, tolDual, tolHom, tolGap, tolTau [1e-8 each], each
%                positive and finite; 'tol' sets all six at once (the
%                single names override it).
%     warmStart  a previous SOL (or its field iterate) to start from instead
%                of the cold start (below); it must come from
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
%
%   The cold start is x = 0, y = 0, tau = 1 and, in the data's units: z the
%   median nonzero |price| (uCost and wCost together); s on the rows of one
%   bound of one input or output the median finite nonzero |bound| of that
%   row (else of that input's or output's other bounds; the rows w >= 0 take
%   the output's); kappa the geometric mean of z.*s. Each is rounded to a
%   power of two and is 1 for sizes within 2^-10..2^10, so data of order 1
%   start from z = s = 1, kappa = 1, and scaling data outside that band by a
%   power of two scales the start exactly. SOL.start holds the start taken.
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
%     statusText the outcome in words (see QUORVANESTATUSWORD): 'optimal'
%                (status 1), 'infeasible' (-1), 'unbounded' (-2), and for
%                status 0: 'iteration limit' (iter = maxIter, iterate
%                finite), 'inconclusive' (before the limit with
%                tau <= tolTau*max(1, kappa): the infeasibility test passed
%                without a sign) or 'numerical breakdown' (a non-finite
%                iterate, or before the limit with a larger tau: the solver
%                stopped on a failed factorisation or step)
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
%   crossed output band is quorvaneMpc:crossedBand; quorvaneMpc:memory
%   warns before a call that needs more than half of the memory available
%   now (see QUORVANEMEMORY).
%
%   Cost. A call cannot be interrupted (Ctrl-C acts only after it returns),
%   so predict it first. Time and memory grow linearly with N:
%     time    about iterations * N * t, with 20 to 40 iterations from a cold
%             start and t, per stage and iteration, about 1 us for nx = 2,
%             3-4 us for nx = 10, nu = 3, 20 us for nx = 30, nu = 10 and
%             0.2-1.3 ms for nx = 100, nu = 10 (optimised BLAS - reference
%             BLAS; growing about as (nx+nu)^3);
%     memory  a workspace of about 2 KB per stage for nx = 2, nu = ny = 1,
%             10 KB for nx = 10, nu = 3, ny = 4 and 55 KB for nx = 30,
%             nu = ny = 10, plus the results (QUORVANEMEMORY computes both).
%   Example: nx = 2, nu = ny = 1, N = 1e6 takes some 20 s and 1.7 GB.
%   The README's "What a call costs" has the measured table.
%
%   Example:
%     model = struct('A', 0.95, 'B', 0.5, 'E', 1, 'C', 1);
%     sol = quorvaneMpc(model, zeros(1, 24), 20, 0, 'uMin', 0, 'uMax', 4, ...
%                       'yMin', 19, 'yMax', 23, 'uCost', 1, 'wCost', 100);
%     plot(sol.y)
%
%   See also QUORVANE, QUORVANESTATUSWORD, QUORVANEMEMORY.

wallStart = tic;
persistent sizes rowsOf rowPick rowSign unitStart dims shiftKept wx wy wz names index ...
           rkKept readyKept tHeld tKept coldHeld coldKept helpWarm helpUnpack helpCheck ...
           helpSolve tQuick coldQuick stepCold
if nargin < 4
  error('quorvaneMpc:nargin', ...
        'quorvaneMpc needs at least MODEL, D, X0 and UPREV; %d given', nargin);
end
% ---- options ------------------------------------------------------------
% OPTS: the bounds, prices and N under their documented names, from an
% optional leading struct followed by name-value pairs (names in any case);
% PRESENT: which of NAMES are given. The solver settings are read from
% SETOPTS: OPTS, or the struct of the settings given as pairs, so that a
% closed loop's pair ('warmStart', sol) does not copy the caller's struct.
if isempty(index)
  names = {'uMin', 'uMax', 'duMin', 'duMax', 'yMin', 'yMax', 'uCost', 'wCost', 'N', ...
           'maxIter', 'eta', 'tol', 'tolEq', 'tolIneq', 'tolDual', 'tolHom', 'tolGap', ...
           'tolTau', 'warmStart', 'warmShift', 'warmFloor', 'display'};
  index = cell2struct(num2cell(1:numel(names)), lower(names), 2);   % lower-case name -> place
  rkKept = -ones(1, 30);                % sizes no call has
  % The plug-in's own forms for the warm start and the unpacking (the
  % compiled twins of warmPoint's and the unpacking's statements).
  helpWarm = [-1.25e-301, 1];
  helpUnpack = [-1.25e-301, 2];
  helpCheck = [-1.25e-301, 3];
  helpSolve = [-1.25e-301, 4];
  stepCold = false;                     % (see the solving form below)
end
% ---- the usual call, at once -------------------------------------------
% OPTS a struct of the eight bounds and prices (under the names as
% documented, no other field), then pairs of the settings maxIter, tol, eta,
% warmStart, warmShift and warmFloor (the names as documented), and a model
% struct of A, B, C and E (or of A, B and C): the plug-in's solving form
% (below) checks the data and settings, starts, solves and unpacks in one
% (INFO(1), its code, 0). Anything else, and whatever the solving form
% leaves (code not 0), goes the long way below, which says what is wrong.
fast = false;
if nargin > 4
  try
    fast = true;
    maxIter = 100;
    tol = 1e-8;
    eta = 0.99;
    shift = 1;
    floorValue = 1e-2;
    warmPair = false;
    for i = 2:2:nargin - 4                % (an odd count fails on the last value)
      key = varargin{i};
      if ischar(key)
        switch key
          case 'warmStart', prev = varargin{i + 1}; warmPair = true;
          case 'maxIter', maxIter = varargin{i + 1};
          case 'tol', tol = varargin{i + 1};
          case 'eta', eta = varargin{i + 1};
          case 'warmShift', shift = varargin{i + 1};
          case 'warmFloor', floorValue = varargin{i + 1};
          otherwise, fast = false;
        end
      else
        fast = false;
      end
    end
    % KIND: 0 no previous solve, 1 one to start from, 2 one whose status
    % gives no start (as for the long way's solving form below).
    kind = 0;
    if warmPair && ~isempty(prev)
      kind = 1;
    elseif stepCold
      fast = false;                         % (see STEPCOLD below)
    end
    o = varargin{1};
    fast = fast && isstruct(o) && isscalar(o) && numfields(o) == 8 && isstruct(model) && ...
           isscalar(model);
    if fast && kind > 0
      fast = isstruct(prev) && isscalar(prev);
      if fast
        it = prev.iterate;                  % (no such field: the long way)
        word = prev.statusText;
        fast = ischar(word) && isstruct(it) && isscalar(it);
        switch word
          case {'infeasible', 'unbounded', 'numerical breakdown', 'inconclusive'}, kind = 2;
        end
        warmArgs = {it.x, it.y, it.z, it.s, it.tau, it.kappa};
      end
    end
    if fast
      E = [];
      if numfields(model) ~= 3
        E = model.E;
      end
      c = {model.A, model.B, model.C, E, D, x0, uPrev, o.uMin, o.uMax, o.uCost, o.duMin, ...
           o.duMax, o.yMin, o.yMax, o.wCost};
    end
  catch
    fast = false;
  end
end
if fast
  if kind == 0
    [info, xh, yh, zh, sh, u, x, y, w, lDyn, lUMin, lUMax, lDuMin, lDuMax, lYMin, lYMax] = ...
        quorvane(helpSolve, c{:}, cellfun('ndims', c), maxIter, tol, tol, tol, tol, tol, tol, ...
                 eta, [], [], [], [], [], [], 0, 1, 1, sizes);
  else
    [info, xh, yh, zh, sh, u, x, y, w, lDyn, lUMin, lUMax, lDuMin, lDuMax, lYMin, lYMax, sx, ...
     sy, sz, ss] = quorvane(helpSolve, c{:}, cellfun('ndims', c), maxIter, tol, tol, tol, ...
                            tol, tol, tol, eta, warmArgs{:}, kind, shift, floorValue, sizes);
  end
  if info(1) == 0
    if info(7) == 0                       % (not the sizes kept)
      [rowsOf, rowPick, rowSign, unitStart, dims, sizes, shiftKept, rkKept, coldQuick, ...
       stepCold] = layoutOf(info(2), info(3), info(4), info(5), info(6));
    end
    if info(8) == 1
      start = struct('x', sx, 'y', sy, 'z', sz, 's', ss, 'tau', 1, 'kappa', info(15));
    else
      start = unitStart;
    end
    objective = info(16);
    switch info(17)
      case 1
        statusText = 'optimal';
      case 2
        statusText = 'iteration limit';
      otherwise
        [statusText, noPlan] = outcomeWords(info(12), info(11), maxIter, info(14), info(9), ...
                                            info(10), tol);
        if noPlan
          [u, x, y, w, objective, lambda] = nothingPlanned(info(2), info(3), info(5), info(6));
        end
    end
    if info(17) ~= 0 || ~noPlan
      lambda = struct('dynamics', lDyn, 'uMin', lUMin, 'uMax', lUMax, 'duMin', lDuMin, ...
                      'duMax', lDuMax, 'yMin', lYMin, 'yMax', lYMax);
    end
    sol = struct('u', u, 'x', x, 'y', y, 'w', w, 'objective', objective, 'lambda', lambda, ...
                 'iter', info(11), 'status', info(12), 'statusText', statusText, 'message', '', ...
                 'time', info(13), 'wallTime', 0, 'warmStarted', info(8) == 1, ...
                 'iterate', struct('x', xh, 'y', yh, 'z', zh, 's', sh, 'tau', info(9), ...
                                   'kappa', info(10)), ...
                 'dims', dims, 'start', start);
    sol.wallTime = toc(wallStart);
    return;
  end
end
first = 1;
n = nargin - 4;
if n > 0 && isstruct(varargin{1})
  opts = varargin{1};
  if numel(opts) ~= 1
    error('quorvaneMpc:badOption', 'the options struct must be a single struct');
  end
  first = 2;
  present = isfield(opts, names);
  if sum(present) ~= numfields(opts)    % names in other case, or unknown ones
    [opts, present] = renamedOptions(opts, names, index);
  end
else
  opts = struct();
  present = false(1, 22);
end
setOpts = opts;
if n >= first
  if mod(n - first + 1, 2) ~= 0
    error('quorvaneMpc:badOption', 'options must come as name-value pairs');
  end
  inStruct = present;
  sets = [];
  for i = first:2:n
    % A name as documented is found by a switch (no function calls); any
    % other by its lower case.
    key = varargin{i};
    j = 0;
    if ischar(key)
      switch key
        case 'warmStart', j = 19;
        case 'maxIter', j = 10;
        case 'display', j = 22;
        case 'warmShift', j = 20;
        case 'warmFloor', j = 21;
        case 'tol', j = 12;
        case 'eta', j = 11;
        case 'N', j = 9;
        case 'uMin', j = 1;
        case 'uMax', j = 2;
        case 'duMin', j = 3;
        case 'duMax', j = 4;
        case 'yMin', j = 5;
        case 'yMax', j = 6;
        case 'uCost', j = 7;
        case 'wCost', j = 8;
        case 'tolEq', j = 13;
        case 'tolIneq', j = 14;
        case 'tolDual', j = 15;
        case 'tolHom', j = 16;
        case 'tolGap', j = 17;
        case 'tolTau', j = 18;
      end
    end
    if j == 0
      if ~ischar(key)
        error('quorvaneMpc:badOption', 'option name %d must be a character vector', ...
              (i - first) / 2 + 1);
      end
      key = lower(key);
      if ~isfield(index, key)
        error('quorvaneMpc:badOption', 'unknown option ''%s''', key);
      end
      j = index.(key);
    end
    if j > 9
      sets.(names{j}) = varargin{i + 1};
    else
      opts.(names{j}) = varargin{i + 1};
    end
    present(j) = ~0;                    % (true, without a call)
  end
  if ~isempty(sets)
    if any(inStruct(10:22))             % settings both in the struct and as pairs
      for f = fieldnames(sets)'
        opts.(f{1}) = sets.(f{1});
      end
      setOpts = opts;
    else
      setOpts = sets;
    end
  end
end

% ---- solver settings and the warm start's, read now ---------------------
% A fault in them is raised after the data's (below), as their checks come
% first.
setErr = [];
try
  tols = {1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8};
  maxIter = 100;
  eta = 0.99;
  final = false;
  if any(present(10:18)) || present(22)
    if any(present(12:18))                % tol, tolEq ... tolTau
      tol = tolOption(setOpts, 'tol', 1e-8);
      tols = {tolOption(setOpts, 'tolEq', tol), tolOption(setOpts, 'tolIneq', tol), ...
              tolOption(setOpts, 'tolDual', tol), tolOption(setOpts, 'tolHom', tol), ...
              tolOption(setOpts, 'tolGap', tol), tolOption(setOpts, 'tolTau', tol)};
    end
    if present(10)
      maxIter = setOpts.maxIter;
      if ~(isnumeric(maxIter) && isscalar(maxIter) && isreal(maxIter) && maxIter >= 0 && ...
           maxIter == round(maxIter) && maxIter < 2^31)
        maxIter = scalarOption(setOpts, 'maxIter', 100);
        if maxIter < 0 || maxIter ~= round(maxIter) || maxIter >= 2^31
          error('quorvaneMpc:badValue', 'maxIter must be an integer in [0, 2^31); it is %g', ...
                maxIter);
        end
      end
      maxIter = double(maxIter);
    end
    if present(11)
      eta = scalarOption(setOpts, 'eta', 0.99);
      if ~(eta >= 0 && eta <= 1)
        error('quorvaneMpc:badValue', 'eta must lie in [0, 1]; it is %g', eta);
      end
    end
    if present(22)
      shown = setOpts.display;
      if ~(ischar(shown) && any(strcmp(shown, {'off', 'final'})))
        error('quorvaneMpc:badValue', 'display must be ''off'' or ''final''');
      end
      final = strcmp(shown, 'final');
    end
  end
  warmGiven = present(19) && ~isempty(setOpts.warmStart);
  shift = 1;
  floorValue = 1e-2;
  if warmGiven
    if present(20)
      shift = scalarOption(setOpts, 'warmShift', 1);
      if shift < 0 || shift ~= round(shift)
        error('quorvaneMpc:badValue', 'warmShift must be a non-negative integer; it is %g', shift);
      end
    end
    if present(21)
      floorValue = scalarOption(setOpts, 'warmFloor', 1e-2);
      if ~(floorValue > 0)
        error('quorvaneMpc:badValue', 'warmFloor must be positive; it is %g', floorValue);
      end
    end
  end

catch setErr
end

% ---- the model, the forecast and the current state ----------------------
% One pass over the usual call (full real doubles of consistent sizes, all
% finite); anything else goes through the checks that say what is wrong.
if ~isstruct(model) || numel(model) ~= 1
  error('quorvaneMpc:model', 'MODEL must be a struct with fields A, B, C and optionally E');
end
has = isfield(model, {'A', 'B', 'C', 'E'});
if ~all(has(1:3))
  error('quorvaneMpc:model', 'MODEL has no field %s', char('A' + find(~has, 1) - 1));
end
A = model.A;
B = model.B;
C = model.C;
E = [];
if has(4)
  E = model.E;
end
% The usual call (every bound and price given, N from D, settings without a
% fault, no display) is checked, started, solved and unpacked by the
% plug-in's solving form in one: the model, data, bounds and prices as
% its checking form takes them (below), and the warm start as warmPoint
% makes it from a previous iterate of real doubles of these sizes, else
% the all-ones cold start. CODE 0: done; otherwise nothing was solved and
% the steps below, one by one, say what is wrong or take the cold start in
% the data's units (or warn of the memory a large call needs).
% (STEPCOLD: the last cold call of these sizes needed the cold start in the
% data's units, which the solving form leaves to the steps below: a cold
% call goes there at once until a cold start of all ones is taken again.)
code = 1;
if isempty(setErr) && ~final && all(present([1, 2, 7, 3, 4, 5, 6, 8])) && ~present(9) && ...
   ~(stepCold && ~warmGiven)
  c = {A, B, C, E, D, x0, uPrev, opts.uMin, opts.uMax, opts.uCost, opts.duMin, opts.duMax, ...
       opts.yMin, opts.yMax, opts.wCost};
  if ~warmGiven
    [info, xh, yh, zh, sh, u, x, y, w, lDyn, lUMin, lUMax, lDuMin, lDuMax, lYMin, lYMax] = ...
        quorvane(helpSolve, c{:}, cellfun('ndims', c), maxIter, tols{:}, eta, [], [], [], [], ...
                 [], [], 0, 1, 1, sizes);
    code = info(1);
  else
    prev = setOpts.warmStart;
    had = isfield(prev, {'iterate', 'statusText'});
    it = prev;
    if had(1)
      it = prev.iterate;
    end
    if numel(it) == 1 && all(isfield(it, {'x', 'y', 'z', 's', 'tau', 'kappa'}))
      % Kind 2: a start only if its sizes are right (else warmPoint's error),
      % then the cold start, as after 'infeasible' ... 'inconclusive'.
      kind = 1 + (had(2) && any(strcmp(prev.statusText, ...
             {'infeasible', 'unbounded', 'numerical breakdown', 'inconclusive'})));
      [info, xh, yh, zh, sh, u, x, y, w, lDyn, lUMin, lUMax, lDuMin, lDuMax, lYMin, lYMax, ...
       sx, sy, sz, ss] = quorvane(helpSolve, c{:}, cellfun('ndims', c), maxIter, tols{:}, eta, ...
                                  it.x, it.y, it.z, it.s, it.tau, it.kappa, kind, shift, ...
                                  floorValue, sizes);
      code = info(1);
    end
  end
end
if code == 3 && ~warmGiven
  stepCold = true;
end
if code == 0
  nx = info(2);
  nu = info(3);
  ny = info(5);
  N = info(6);
  if info(7) == 0                         % (not the sizes kept)
    [rowsOf, rowPick, rowSign, unitStart, dims, sizes, shiftKept, rkKept, coldQuick, ...
     stepCold] = layoutOf(nx, nu, info(4), ny, N);
  end
  tau = info(9);
  kappa = info(10);
  iter = info(11);
  status = info(12);
  time = info(13);
  finiteIterate = info(14);
  objective = info(16);
  message = '';
  warmStarted = info(8) == 1;
  if warmStarted
    start = struct('x', sx, 'y', sy, 'z', sz, 's', ss, 'tau', 1, 'kappa', info(15));
  else
    start = unitStart;
  end
else
  % The usual call (every bound and price given, N from D) is checked by the
  % plug-in's checking form at once: all 15 arrays real full doubles of two
  % dimensions and consistent sizes, the data finite, the bounds and prices
  % in full, as scalars or per row, with allowed values and none crossed
  % (QUICK = 0; UNITSCALE: the cold start is all ones, see below). Anything
  % else goes through the checks that say what is wrong (and through the
  % bounds kept below).
  given = present([1, 2, 7, 3, 4, 5, 6, 8]);
  quick = 1;
  if all(given) && ~present(9)
    c = {A, B, C, E, D, x0, uPrev, opts.uMin, opts.uMax, opts.uCost, opts.duMin, opts.duMax, ...
         opts.yMin, opts.yMax, opts.wCost};
    [quick, nx, nu, nd, ny, N, unitScale, shapes] = quorvane(helpCheck, c{:}, ...
                                                             cellfun('ndims', c));
  end
  if quick == 0
    if nd == 0
      E = zeros(nx, 0);                   % no disturbances
    end
    if any(shapes)
      % A scalar (SHAPES 1) or a column of one value per row (2), for every stage.
      m = [nu, nu, nu, nu, nu, ny, ny, ny];
      for j = find(shapes)
        v = c{7 + j};
        if shapes(j) == 1
          c{7 + j} = v(ones(m(j), N));
        else
          c{7 + j} = v(:, ones(1, N));
        end
      end
    end
    [uMin, uMax, uCost, duMin, duMax, yMin, yMax, wCost] = c{8:15};
    if ~(numel(sizes) == 5 && sizes(1) == nx && sizes(2) == nu && sizes(3) == nd && ...
         sizes(4) == ny && sizes(5) == N)
      [rowsOf, rowPick, rowSign, unitStart, dims, sizes, shiftKept, rkKept, coldQuick, ...
       stepCold] = layoutOf(nx, nu, nd, ny, N);
    end
    message = '';
    sameBounds = false;
  else
    if all(given)
      c = {A, B, C, E, D, x0, uPrev, opts.uMin, opts.uMax, opts.uCost, opts.duMin, opts.duMax, ...
           opts.yMin, opts.yMax, opts.wCost};
    else
      keys = {'uMin', 'uMax', 'uCost', 'duMin', 'duMax', 'yMin', 'yMax', 'wCost'};
      c = {A, B, C, E, D, x0, uPrev, [], [], [], [], [], [], [], []};
      for j = find(given)
        c{7 + j} = opts.(keys{j});
      end
    end
    r = cellfun('size', c, 1);
    k = cellfun('size', c, 2);
    plain = cellfun('isclass', c, 'double') & cellfun('isreal', c) & ~cellfun('issparse', c) & ...
            cellfun('ndims', c) == 2;
    if r(4) == 0 && k(4) == 0
      E = zeros(r(1), 0);                   % no disturbances
      r(4) = r(1);
    end
    nx = r(1);
    nu = k(2);
    nd = k(4);
    ny = r(3);
    N = k(5);
    % The sizes of every argument as in the last call whose data passed the
    % checks below (RKKEPT, kept with the layout of those sizes): then only the
    % kinds and the finiteness are checked again. (The option N is checked on
    % the long way.)
    rk = [r, k];
    sameSizes = all(plain(1:7)) && ~present(9) && all(rk == rkKept) && ...
                all(isfinite([A(:); B(:); C(:); E(:); D(:); x0; uPrev]));
    kept = sameSizes;                       % whether RKKEPT holds this call's sizes
    if sameSizes
      nFromD = true;
    else
      plainData = all(plain(1:7)) && ...
         r(2) == nx && r(4) == nx && r(5) == nd && r(6) == nx && r(7) == nu && ...
         k(1) == nx && k(3) == nx && k(6) == 1 && k(7) == 1 && ...
         N > 0 && ...
         (~present(9) || (isnumeric(opts.N) && isscalar(opts.N) && opts.N == N)) && ...
         all(isfinite([A(:); B(:); C(:); E(:); D(:); x0; uPrev]));
      if plainData
        nFromD = true;
      else
        [A, B, C, E, D, x0, uPrev, N, nFromD] = checkedData(A, B, C, E, D, x0, uPrev, opts);
      end
      % Index vectors and arrays that depend on the sizes alone (layoutOf), kept
      % for the next call: a closed loop calls with the same sizes again and
      % again. (Tests one by one: a vector built of variables costs more than
      % the tests.)
      if ~(numel(sizes) == 5 && sizes(1) == nx && sizes(2) == nu && sizes(3) == nd && ...
           sizes(4) == ny && sizes(5) == N)
        [rowsOf, rowPick, rowSign, unitStart, dims, sizes, shiftKept, rkKept, coldQuick, ...
         stepCold] = layoutOf(nx, nu, nd, ny, N);
      end
      if plainData && ~present(9)
        kept = true;
        rkKept = rk;
        readyKept = r(8:15) == rowsOf & k(8:15) == N;
        tHeld = false;                      % (the bounds kept below are of other sizes)
      end
    end

    % ---- bounds and prices --------------------------------------------------
    % Arrays given in full (the usual case of a closed loop) are checked all at
    % once; the others go through stageArray, which expands them, fills in the
    % defaults (no bounds on the input changes) or says what is wrong.
    vals = c(8:15);
    if sameSizes
      ready = given & plain(8:15) & readyKept;
    else
      ready = given & plain(8:15) & r(8:15) == rowsOf & k(8:15) == N;
    end
    sameBounds = false;
    if all(ready)
      t = vertcat(vals{:});
      % The same bounds and prices as a call before (TKEPT, of these sizes): they
      % passed the checks below and crossed none, and its cold start serves.
      sameBounds = sameSizes && tHeld && all(t(:) == tKept(:));
      if ~sameBounds
        % Lower bounds below +Inf, upper bounds above -Inf (so no NaN either),
        % prices finite: each row of t times its sign below +Inf, the price
        % rows with both signs. A row's sum passes the test when all its
        % entries do (unless it overflows): the entries themselves are looked
        % at only then.
        q = sum(t, 2);
        if ~(all(q(rowPick) .* rowSign < Inf) || all(all(t(rowPick, :) .* rowSign < Inf)))
          ready(:) = false;                 % stageArray names the element
        end
      end
    elseif any(ready)
      t = vertcat(vals{ready});
      if ~all(isfinite(t(:)))
        % Lower bounds below +Inf, upper bounds above -Inf (so no NaN either),
        % prices finite.
        lower = vertcat(vals{ready & [true, false, false, true, false, true, false, false]});
        upper = vertcat(vals{ready & [false, true, false, false, true, false, true, false]});
        price = vertcat(vals{ready & [false, false, true, false, false, false, false, true]});
        if ~(all(lower(:) < Inf) && all(upper(:) > -Inf) && all(isfinite(price(:))))
          ready(:) = false;                 % stageArray names the element
        end
      end
    end
    if ~all(ready)
      for j = find(~ready)
        % A scalar or a column of one value per row (plain and allowed) is
        % expanded over the stages here, as stageArray would.
        v = vals{j};
        m = r(7 + j);
        if given(j) && plain(7 + j) && k(7 + j) == 1 && (m == 1 || m == rowsOf(j)) && ...
           rowsOf(j) > 0 && N > 0
          if j == 1 || j == 4 || j == 6
            valid = all(v < Inf);
          elseif j == 2 || j == 5 || j == 7
            valid = all(v > -Inf);
          else
            valid = all(isfinite(v));
          end
          if valid
            if m == 1
              vals{j} = v(ones(rowsOf(j), N));
            else
              vals{j} = v(:, ones(1, N));
            end
            continue;
          end
        end
        keys = {'uMin', 'uMax', 'uCost', 'duMin', 'duMax', 'yMin', 'yMax', 'wCost'};
        kinds = {'lower', 'upper', 'price', 'lower', 'upper', 'lower', 'upper', 'price'};
        whats = {'nu', 'nu', 'nu', 'nu', 'nu', 'ny', 'ny', 'ny'};
        defaults = {[], [], [], -Inf, Inf, [], [], []};   % no bound on the input changes
        vals{j} = stageArray(opts, keys{j}, rowsOf(j), whats{j}, [N, nFromD], defaults{j}, ...
                             kinds{j});
      end
    end
    [uMin, uMax, uCost, duMin, duMax, yMin, yMax, wCost] = vals{:};

    % Crossed bounds: the first offending entry, in stage order.
    message = '';
    if ~sameBounds && any([uMin(:) > uMax(:); duMin(:) > duMax(:); yMin(:) > yMax(:)])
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
    end
    if kept && ~sameBounds && all(ready) && isempty(message)
      tKept = t;                            % for the next call (see sameBounds)
      tHeld = true;
      coldHeld = false;
      sameBounds = true;                    % (t is tKept from here on)
    end
  end

  % ---- solver settings ----------------------------------------------------
  % (read before the data, above; a fault in them is raised here, after the
  % data's)
  if ~isempty(setErr)
    rethrow(setErr);
  end

  % ---- starting point -----------------------------------------------------
  na = nx + nu;
  nVar = N * (nu + na + ny);
  nEq = N * na;
  nIneq = N * (4 * nu + 3 * ny);
  start = [];
  if warmGiven
    % The plug-in shifts, divides and floors a previous iterate of real
    % doubles of these sizes (code 0; 1: no usable point); anything else
    % (code 2) goes through warmPoint, which says what is wrong.
    prev = setOpts.warmStart;
    had = isfield(prev, {'iterate', 'statusText'});
    it = prev;
    if had(1)
      it = prev.iterate;
    end
    code = 2;
    if numel(it) == 1 && all(isfield(it, {'x', 'y', 'z', 's', 'tau', 'kappa'}))
      [sx, sy, sz, ss, sk, code] = quorvane(helpWarm, it.x, it.y, it.z, it.s, it.tau, ...
                                            it.kappa, nu, na, ny, N, shift, floorValue);
    end
    if code == 0
      if ~(had(2) && any(strcmp(prev.statusText, ...
           {'infeasible', 'unbounded', 'numerical breakdown', 'inconclusive'})))
        start = struct('x', sx, 'y', sy, 'z', sz, 's', ss, 'tau', 1, 'kappa', sk);
      end
    elseif code == 2
      if shift ~= shiftKept && N > 0
        % The shift's indices, kept for the next call (reset by a call of other sizes).
        [wx, wy, wz] = shiftIndices(nu, na, ny, N, shift);
        shiftKept = shift;
      end
      start = warmPoint(prev, nu, na, ny, N, shift, floorValue, wx, wy, wz);
    end
  end
  warmStarted = ~isempty(start);
  if ~warmStarted && sameBounds && coldHeld
    start = coldKept;                     % the cold start of these bounds and prices
  elseif ~warmStarted
    % Whether every finite nonzero magnitude of the bounds and prices lies
    % within 2^-10.5..2^10.5, where the cold start is all ones (see
    % coldPoint). (The smallest and the largest magnitude settle it when
    % neither is 0 or Inf; the entries are looked at only otherwise.)
    if quick ~= 0
      if ~all(ready)
        t = [uMin; uMax; uCost; duMin; duMax; yMin; yMax; wCost];
      end
      t = abs(t(:));
      unitScale = min(t) > 2 ^ -10.5 && max(t) < 2 ^ 10.5 || ...
                  all(t > 2 ^ -10.5 | t == 0) && all(t < 2 ^ 10.5 | t == Inf);
    end
    stepCold = stepCold && ~unitScale;
    if unitScale
      start = unitStart;
    elseif quick == 0
      % The cold start of the same bounds and prices as the last such call
      % (TQUICK, of these sizes) serves again.
      t = [uMin; uMax; uCost; duMin; duMax; yMin; yMax; wCost];
      if isempty(coldQuick) || ~all(t(:) == tQuick(:))
        coldQuick = coldPoint(uMin, uMax, duMin, duMax, yMin, yMax, uCost, wCost, nVar, nEq);
        tQuick = t;
      end
      start = coldQuick;
    else
      start = coldPoint(uMin, uMax, duMin, duMax, yMin, yMax, uCost, wCost, nVar, nEq);
    end
    if sameBounds
      coldKept = start;
      coldHeld = true;
    end
  end

  % ---- memory: a call that would take most of the free memory says so ----
  % (the machine is asked only when the call is large: N*(na + ny + 4)^2*100
  % bytes bounds what quorvaneMemory counts)
  if N * (na + ny + 4)^2 > 2^21
    [need, ws, available] = quorvaneMemory(nx, nu, nd, ny, N);
    if need > 2^28 && need > available / 2
      warning('quorvaneMpc:memory', ['this call needs about %.3g GB (a workspace of %.3g GB ' ...
              'for N = %d stages, the starting point and the results), more than half of ' ...
              'the %.3g GB of memory available now; once started it cannot be interrupted'], ...
              need / 1e9, ws / 1e9, N, available / 1e9);
    end
  end

  % ---- solve --------------------------------------------------------------
  [xh, yh, zh, sh, tau, kappa, iter, status, time] = quorvane( ...
      A, B, E, C, D, x0, uPrev, uMin, uMax, duMin, duMax, yMin, yMax, uCost, wCost, N, ...
      start.x, start.y, start.z, start.s, start.tau, start.kappa, maxIter, tols{:}, eta);

  % ---- unpack: stage k of x is [u_k; x_{k+1}; u_k; w_k] ------------------
  % The plug-in's unpacking form takes u, x and w out of x/tau and the shadow
  % prices out of y/tau and z/tau: row groups of z uMax, -uMin, duMax, -duMin
  % (nu x N each), yMax, -yMin, w >= 0 (ny x N each); the objective changes
  % by -z per unit of a row's right-hand side, and by +y per unit added to a
  % stage's dynamics. FINITEITERATE: x, y, z, tau and kappa finite and s (+Inf
  % on the rows without a bound) free of NaN.
  [u, x, w, lDyn, lUMin, lUMax, lDuMin, lDuMax, lYMin, lYMax, finiteIterate, y, objective] = ...
      quorvane(helpUnpack, xh, yh, zh, sh, tau, kappa, nx, nu, ny, N, C, uCost, wCost);
end
noPlan = false;
if status == 1
  statusText = 'optimal';
elseif status == 0 && iter >= maxIter && finiteIterate
  statusText = 'iteration limit';       % (what quorvaneStatusWord says here)
else
  [statusText, noPlan] = outcomeWords(status, iter, maxIter, finiteIterate, tau, kappa, tols{6});
end
if noPlan
  [u, x, y, w, objective, lambda] = nothingPlanned(nx, nu, ny, N);
else
  lambda = struct('dynamics', lDyn, 'uMin', lUMin, 'uMax', lUMax, 'duMin', lDuMin, ...
                  'duMax', lDuMax, 'yMin', lYMin, 'yMax', lYMax);
end
sol = struct('u', u, 'x', x, 'y', y, 'w', w, 'objective', objective, 'lambda', lambda, ...
             'iter', iter, 'status', status, 'statusText', statusText, 'message', message, ...
             'time', time, 'wallTime', 0, 'warmStarted', warmStarted, ...
             'iterate', struct('x', xh, 'y', yh, 'z', zh, 's', sh, 'tau', tau, 'kappa', kappa), ...
             'dims', dims, 'start', start);
if final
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

function [statusText, noPlan] = outcomeWords(status, iter, maxIter, finiteIterate, tau, ...
                                             kappa, tolTau)
% The outcome in words of a solve that is neither optimal nor at its
% iteration limit with a finite iterate, and whether it gives no plan.
% The solver stops at once on a numerical breakdown and hands back the last finite
% iterate with status 0 before the limit; an infeasibility test passed without a sign
% (also status 0 before the limit) has the small tau of that test.
brokeDown = status == 0 && iter < maxIter && ~(tau <= tolTau * max(1, kappa));
statusText = quorvaneStatusWord(status, iter, maxIter, finiteIterate && ~brokeDown);
noPlan = status < 0 || (status == 0 && ~strcmp(statusText, 'iteration limit'));
end

function [u, x, y, w, objective, lambda] = nothingPlanned(nx, nu, ny, N)
% No plan: a certificate or a broken iterate, not to be applied.
u = NaN(nu, N);
x = NaN(nx, N);
y = NaN(ny, N);
w = y;
objective = NaN;
lambda = struct('dynamics', x, 'uMin', u, 'uMax', u, 'duMin', u, 'duMax', u, 'yMin', y, ...
                'yMax', y);
end

function [rowsOf, rowPick, rowSign, unitStart, dims, sizes, shiftKept, rkKept, coldQuick, ...
          stepCold] = layoutOf(nx, nu, nd, ny, N)
% What quorvaneMpc needs of the sizes alone. ROWSOF: the rows of uMin, uMax,
% uCost, duMin, duMax, yMin, yMax and wCost. ROWPICK, ROWSIGN: the rows of
% the bounds and prices stacked as uMin, uMax, uCost, duMin, duMax, yMin,
% yMax, wCost, each price row twice, and the sign that puts each bound's
% forbidden infinity (and either infinity of a price) at +Inf. UNITSTART:
% the cold start of data of order 1; DIMS: the sizes as quorvaneMpc returns
% them. SIZES: the sizes these are kept for; the rest is what quorvaneMpc
% keeps between calls, reset for new sizes (SHIFTKEPT: the warm start's shift
% indices are for other sizes; RKKEPT: sizes no call has; COLDQUICK, STEPCOLD:
% no cold start of these sizes seen yet).
sizes = [nx, nu, nd, ny, N];
shiftKept = -1;
rkKept = -ones(1, 30);
coldQuick = [];
stepCold = false;
na = nx + nu;
rowsOf = [nu, nu, nu, nu, nu, ny, ny, ny];
lower = [1:nu, 3 * nu + 1:4 * nu, 5 * nu + 1:5 * nu + ny];
upper = [nu + 1:2 * nu, 4 * nu + 1:5 * nu, 5 * nu + ny + 1:5 * nu + 2 * ny];
price = [2 * nu + 1:3 * nu, 5 * nu + 2 * ny + 1:5 * nu + 3 * ny];
rowPick = [lower, upper, price, price]';
rowSign = [ones(numel(lower), 1); -ones(numel(upper), 1); ones(numel(price), 1); ...
           -ones(numel(price), 1)];
nIneq = N * (4 * nu + 3 * ny);
one = ones(nIneq, 1);
unitStart = struct('x', zeros(N * (nu + na + ny), 1), 'y', zeros(N * na, 1), 'z', one, ...
                   's', one, 'tau', 1, 'kappa', 1);
dims = struct('nx', nx, 'nu', nu, 'nd', nd, 'ny', ny, 'N', N);
end

function [opts, present] = renamedOptions(given, names, index)
% The options struct GIVEN with its fields under their documented NAMES
% (INDEX: lower-case name -> place in NAMES), and which of them it holds.
opts = struct();
present = false(1, numel(names));
fields = fieldnames(given);
for i = 1:numel(fields)
  key = lower(fields{i});
  if ~isfield(index, key)
    error('quorvaneMpc:badOption', 'unknown option ''%s''', key);
  end
  j = index.(key);
  if present(j)
    error('quorvaneMpc:badOption', ['the options struct names %s twice (names are ' ...
          'case-insensitive)'], names{j});
  end
  opts.(names{j}) = given.(fields{i});
  present(j) = true;
end
end

function [A, B, C, E, D, x0, uPrev, N, nFromD] = checkedData(A, B, C, E, D, x0, uPrev, opts)
% The model, forecast and current state checked one by one, each fault
% reported under its argument's name; the horizon from D or the option N.
A = realArray('MODEL.A', A);
B = realArray('MODEL.B', B);
C = realArray('MODEL.C', C);
E = realArray('MODEL.E', E);
nx = size(A, 1);
if size(A, 2) ~= nx || ndims(A) ~= 2
  error('quorvaneMpc:size', 'MODEL.A must be square; it is %s', sizeText(A));
end
nu = size(B, 2);
if size(B, 1) ~= nx || ndims(B) ~= 2
  error('quorvaneMpc:size', 'MODEL.B must have nx = %d rows (as MODEL.A); it is %s', ...
        nx, sizeText(B));
end
nd = size(E, 2);
if size(E, 1) ~= nx || ndims(E) ~= 2
  error('quorvaneMpc:size', 'MODEL.E must have nx = %d rows (as MODEL.A); it is %s', ...
        nx, sizeText(E));
end
if size(C, 2) ~= nx || ndims(C) ~= 2
  error('quorvaneMpc:size', 'MODEL.C must have nx = %d columns (as MODEL.A); it is %s', ...
        nx, sizeText(C));
end
if ~all(isfinite(A(:))), notFinite('MODEL.A', A, 'the model'); end
if ~all(isfinite(B(:))), notFinite('MODEL.B', B, 'the model'); end
if ~all(isfinite(E(:))), notFinite('MODEL.E', E, 'the model'); end
if ~all(isfinite(C(:))), notFinite('MODEL.C', C, 'the model'); end
D = realArray('D', D);
if isempty(D) && nd == 0
  if ~isfield(opts, 'N')
    error('quorvaneMpc:missing', 'D is empty (no disturbances): give the horizon as ''N''');
  end
  N = opts.N;
  if ~(isnumeric(N) && isscalar(N) && isreal(N) && isfinite(N) && N >= 0 && N == round(N))
    error('quorvaneMpc:badValue', 'N must be a non-negative integer');
  end
  N = double(N);
  D = zeros(0, N);
  nFromD = false;
else
  N = size(D, 2);
  if size(D, 1) ~= nd || ndims(D) ~= 2
    error('quorvaneMpc:size', 'D must have nd = %d rows (columns of MODEL.E); it is %s', ...
          nd, sizeText(D));
  end
  if isfield(opts, 'N') && ~(isnumeric(opts.N) && isscalar(opts.N) && opts.N == N)
    error('quorvaneMpc:size', 'N is %s but D has %d columns', mat2str(opts.N), N);
  end
  if ~all(isfinite(D(:))), notFinite('D', D, 'the forecast D'); end
  nFromD = true;
end
x0 = vectorOf('X0', x0, nx, 'nx', 'the state X0');
uPrev = vectorOf('UPREV', uPrev, nu, 'nu', 'the previous input UPREV');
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
% Raises the error for the first entry of V that WHAT does not allow (NaN
% or Inf; for a 'lower' bound NaN or +Inf, for an 'upper' bound NaN or
% -Inf), naming the element.
if strcmp(what, 'lower')
  i = find(~(v < Inf), 1);
  hint = 'a lower bound is a number, or -Inf for none';
elseif strcmp(what, 'upper')
  i = find(~(v > -Inf), 1);
  hint = 'an upper bound is a number, or Inf for none';
elseif strcmp(what, 'price')
  i = find(~isfinite(v), 1);
  hint = 'prices must be finite';
else
  i = find(~isfinite(v), 1);
  hint = sprintf('%s must hold only finite values', what);
end
if isvector(v)
  where = sprintf('%s(%d)', name, i);
else
  [r, c] = ind2sub(size(v), i);
  where = sprintf('%s(%d,%d)', name, r, c);
end
error('quorvaneMpc:badValue', '%s is %g: %s', where, v(i), hint);
end

function t = sizeText(v)
t = sprintf(' x %d', size(v));
t = t(4:end);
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
% A rows x N array from the option NAME: a full array, a vector of one value
% per row (a column, or a row where rows ~= N), or a scalar. H is [N,
% whether N is the number of columns of D].
N = h(1);
if isfield(opts, name)
  v = opts.(name);
  v = realArray(name, v);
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
if strcmp(kind, 'lower')
  valid = all(v(:) < Inf);
elseif strcmp(kind, 'upper')
  valid = all(v(:) > -Inf);
else
  valid = all(isfinite(v(:)));
end
if ~valid
  notFinite(name, v, kind);
end
flat = ndims(v) == 2;                   % (an array of more dimensions is refused below)
if flat && m == rows && n == N
  return;
elseif flat && m == 1 && n == 1
  v = v(ones(rows, N));
elseif flat && m == rows && n == 1
  v = v(:, ones(1, N));
elseif flat && m == 1 && n == rows && rows ~= N
  v = v.';
  v = v(:, ones(1, N));
elseif rows * N == 0 && isempty(v)
  v = zeros(rows, N);
elseif flat && m == 1 && n == rows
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
  if ~h(2)
    text = sprintf('%s (N = %d as given by the option N)', text, N);
  elseif m == rows && n > N
    text = sprintf(['%s. N = %d is the number of columns of D: if the horizon has %d ' ...
                    'stages, D is %d column(s) short (the forecast must cover every ' ...
                    'stage)'], text, N, n, n - N);
  else
    text = sprintf('%s (N = %d is the number of columns of D)', text, N);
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
key = name;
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
key = name;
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

function start = warmPoint(prev, nu, na, ny, N, shift, floorValue, ix, iy, iz)
% The previous iterate divided by its tau, every stage block moved SHIFT
% stages earlier (the last stage repeated; IX, IY, IZ from shiftIndices),
% z, s and kappa kept at least floorValue away from zero; empty when the
% previous solve gives no usable point.
outcome = prev;
had = isfield(prev, {'iterate', 'statusText'});
if had(1)
  prev = prev.iterate;
end
has = isfield(prev, {'x', 'y', 'z', 's', 'tau', 'kappa'});
if ~all(has)
  need = {'x', 'y', 'z', 's', 'tau', 'kappa'};
  error('quorvaneMpc:warmStart', 'warmStart has no field %s (pass a previous solution)', ...
        need{find(~has, 1)});
end
x = prev.x(:);
y = prev.y(:);
z = prev.z(:);
s = prev.s(:);
nIneq = N * (4 * nu + 3 * ny);
if numel(x) ~= N * (nu + na + ny) || numel(y) ~= N * na || numel(z) ~= nIneq || ...
   numel(s) ~= nIneq
  sizes = [numel(x), numel(y), numel(z), numel(s)];
  needed = [N * (nu + na + ny), N * na, nIneq, nIneq];
  need = {'x', 'y', 'z', 's'};
  j = find(sizes ~= needed, 1);
  error('quorvaneMpc:warmStart', ['warmStart.%s has %d entries but this problem needs %d ' ...
        '(a previous solution of the same sizes)'], need{j}, sizes(j), needed(j));
end
% An infeasibility certificate or a broken-down iterate is no point to start
% from: the cold start serves instead (START empty).
start = [];
if had(2) && any(strcmp(outcome.statusText, ...
    {'infeasible', 'unbounded', 'numerical breakdown', 'inconclusive'}))
  return;
end
tau = prev.tau;
kappa = prev.kappa;
if ~(isscalar(tau) && tau > 0 && tau < Inf && isscalar(kappa) && isfinite(kappa))
  return;
end
% x, y, z finite and s free of NaN and -Inf (s is +Inf on the rows without
% a bound): a sum of squares is finite, and a sum above -Inf, when every
% entry is; the entries are looked at only when the sums say otherwise (or
% overflow, or the iterate is of a kind without these products).
try
  usable = isfinite(x' * x + y' * y + z' * z) && sum(s) > -Inf;
catch
  usable = false;
end
if ~usable && (~all(isfinite([x; y; z])) || ~all(s > -Inf))
  return;
end
if shift > 0 && N > 0
  % Stage k of the new point is stage min(k + shift, N) of the old one.
  x = x(ix);
  y = y(iy);
  z = z(iz);
  s = s(iz);
end
% A row without a bound came back with z = 0 and s = +Inf; it may have a
% bound now (the bounds move with the horizon): start it as the cold start
% does. (Only a largest s / tau of +Inf has such rows.)
if max(s) / tau == Inf
  s = max(s / tau, floorValue);
  s(s == Inf) = 1;
else
  s = max(s / tau, floorValue);
end
start = struct('x', x / tau, 'y', y / tau, 'z', max(z / tau, floorValue), 's', s, ...
               'tau', 1, 'kappa', max(kappa / tau, floorValue));
end

function [ix, iy, iz] = shiftIndices(nu, na, ny, N, shift)
% The entries of x, y and z (and s) that make stage k of a warm start from
% stage min(k + shift, N) of the previous iterate: x and y are stage-major,
% z and s stage-major inside each of the seven row groups, four of nu rows
% and three of ny rows.
keep = [min(shift, N) + 1:N, N(ones(1, min(shift, N)))];
nStage = nu + na + ny;
ix = reshape(1:nStage * N, nStage, N);
ix = reshape(ix(:, keep), [], 1);
iy = reshape(1:na * N, na, N);
iy = reshape(iy(:, keep), [], 1);
gu = reshape(1:4 * N, N, 4);
gu = gu(keep, :);
gy = reshape(1:3 * N, N, 3);
gy = gy(keep, :);
iu = reshape(1:4 * nu * N, nu, 4 * N);
iu = iu(:, gu(:));
iw = reshape(4 * nu * N + 1:N * (4 * nu + 3 * ny), ny, 3 * N);
iw = iw(:, gy(:));
iz = [iu(:); iw(:)];
end

function start = coldPoint(uMin, uMax, duMin, duMax, yMin, yMax, uCost, wCost, nVar, nEq)
% The cold start in the data's units: x = 0, y = 0, tau = 1; z a typical
% price (the median nonzero |uCost|, |wCost|), s of the rows of one bound of
% one input or output a typical magnitude of that bound (its median finite
% nonzero magnitude, else that of the input's or output's other bounds),
% and kappa a typical z*s. Each is a power of two, and 1 for magnitudes within
% 2^-10..2^10, so data of order 1 start from z = s = kappa = 1.
[nu, N] = size(uMin);
ny = size(yMin, 1);
nIneq = N * (4 * nu + 3 * ny);
prices = abs([uCost(:); wCost(:)]);
ub = abs([uMax; uMin; duMax; duMin]);
yb = abs([yMax; yMin]);
r = [spread(prices), spread(ub), spread(yb)];
% Every median below lies between the smallest and the largest magnitude, so when all of them
% round to 2^0 the start is all ones, without the medians (the usual case, and a quick one).
if min(r([1, 3, 5])) > 2 ^ -10.5 && max(r([2, 4, 6])) < 2 ^ 10.5
  one = ones(nIneq, 1);
  start = struct('x', zeros(nVar, 1), 'y', zeros(nEq, 1), 'z', one, 's', one, 'tau', 1, ...
                 'kappa', 1);
  return;
end
% The same for the prices, the input bounds and the output bounds apart, in a narrower band
% (2^-10.25..2^10.25, where the rounding to 2^0 is sure); else the medians.
price = 1;
if ~(r(1) >= 2 ^ -10.25 && r(2) <= 2 ^ 10.25)
  v = prices(prices > 0 & prices < Inf);
  if ~middleInBand(numel(v), sum(v < 2 ^ -10.25), sum(v > 2 ^ 10.25))
    price = powerOfTwo(typical(v));
  end
end
su = ones(nu, 4);
if ~(r(3) >= 2 ^ -10.25 && r(4) <= 2 ^ 10.25)
  su = groupScales(ub, nu, 4);
end
sy = ones(ny, 3);
if ~(r(5) >= 2 ^ -10.25 && r(6) <= 2 ^ 10.25)
  sy = groupScales(yb, ny, 3);
end
one = ones(nIneq, 1);
z = one;
if price ~= 1
  z = price * one;
end
if all(su(:) == 1) && all(sy(:) == 1)
  s = one;
else
  % Row group g of nu (ny) rows holds stage after stage: column g of su (sy) N times.
  s = [reshape(su(:, ones(N, 1) * (1:4)), [], 1); reshape(sy(:, ones(N, 1) * (1:3)), [], 1)];
end
if nIneq == 0
  kappa = 1;
else
  % 2^(the mean of log2(z.*s)): every z.*s is a power of two, so its log2 is a whole number
  % and the sum over the N equal stages is N times the sum over one, exactly.
  kappa = powerOfTwo(2 ^ (N * sum(log2(price * [su(:); sy(:)])) / nIneq));
end
start = struct('x', zeros(nVar, 1), 'y', zeros(nEq, 1), 'z', z, 's', s, 'tau', 1, ...
               'kappa', kappa);
end

function r = spread(v)
% [smallest, largest] finite nonzero entry of the magnitudes v; [Inf, -Inf] when there is none.
v = v(v > 0 & v < Inf);
if isempty(v)
  r = [Inf, -Inf];
else
  r = [min(v), max(v)];
end
end

function S = groupScales(M, rows, groups)
% A power of two per row and bound (rows x GROUPS): the typical finite nonzero
% magnitude of that row of the bound, else of that row of all the bounds,
% else 1. M holds the magnitudes of the bounds (rows x N each) one below the
% other; groups beyond them stand for the rows w >= 0, which take the
% fallback.
S = ones(rows, groups);
if rows == 0 || isempty(M)
  return;
end
G = size(M, 1) / rows;
N = size(M, 2);
valid = isfinite(M) & M ~= 0;
% Counts per row: valid entries, and those below and above the band whose
% median surely rounds to 2^0; most rows need no median then.
k = sum(valid, 2);
low = sum(M < 2 ^ -10.25 & valid, 2);
high = sum(M > 2 ^ 10.25 & valid, 2);
t = ones(rows * G, 1);
pending = find(k > 0 & ~middleInBand(k, low, high));
if ~isempty(pending)
  % One column per row, the entries that do not count moved to its end.
  Mt = M(pending, :).';
  Mt(~valid(pending, :).') = Inf;
  t(pending) = middles(Mt, k(pending));
end
S(:, 1:G) = reshape(powersOfTwo(t), rows, G);
% The rows of a bound without a finite nonzero entry (and the rows w >= 0)
% take the typical magnitude of all the bounds of their input or output.
none = reshape(k == 0, rows, G);
none(:, G + 1:groups) = true;
r = find(any(none, 2));
if isempty(r)
  return;
end
K = reshape(k, rows, G);
L = reshape(low, rows, G);
H = reshape(high, rows, G);
kr = sum(K(r, :), 2);
f = ones(numel(r), 1);
pending = find(kr > 0 & ~middleInBand(kr, sum(L(r, :), 2), sum(H(r, :), 2)));
if ~isempty(pending)
  % Column j: the G*N entries of row r(pending(j)) of every bound.
  P = numel(pending);
  at = rows * (0:G - 1)';
  rp = r(pending).';
  at = at(:, ones(1, P)) + rp(ones(G, 1), :);
  Mt = M(at(:), :).';
  Mt(~valid(at(:), :).') = Inf;
  f(pending) = powersOfTwo(middles(reshape(Mt, G * N, P), kr(pending)));
end
f = f(:, ones(1, groups));
rowsOf = zeros(rows, groups);
rowsOf(r, :) = f;
S(none) = rowsOf(none);
end

function inside = middleInBand(k, low, high)
% Whether the two middle ones of k sorted magnitudes (the k/2-th and the
% (k/2 + 1)-th, or the one middle) lie within 2^-10.25..2^10.25, given how
% many lie below (LOW) and above (HIGH) it: then their mean does, and rounds
% to 2^0. Elementwise; false for k = 0.
inside = low < floor((k + 1) / 2) & k - high >= floor(k / 2) + 1;
end

function t = middles(Mt, k)
% Per column j of Mt, whose k(j) entries that count come first in any order
% and the others are Inf: the mean of the two middle ones of those sorted (of
% the middle one twice when k(j) is odd), the median as a sorted row gives
% it. Columns with the same count share one partial sort.
persistent partial
if isempty(partial)
  partial = exist('nth_element') > 0;   % Octave: no full sort needed
end
k = k(:);
lo = floor((k + 1) / 2);
hi = floor(k / 2) + 1;
t = zeros(numel(k), 1);
if partial
  left = true(numel(k), 1);
  while any(left)
    j = find(left, 1);
    same = left & k == k(j);
    w = nth_element(Mt(:, same), lo(j):hi(j), 1);
    t(same) = (w(1, :) + w(end, :)) / 2;
    left = left & ~same;
  end
else
  n = size(Mt, 1);
  Mt = sort(Mt, 1);
  c = (0:numel(k) - 1)' * n;
  t = (Mt(lo + c) + Mt(hi + c)) / 2;
end
end

function p = powersOfTwo(t)
% powerOfTwo of every element of t.
p = ones(size(t));
e = round(log2(t));
far = t > 0 & abs(e) > 10;
p(far) = 2 .^ e(far);
end

function t = typical(v)
% The median of the finite nonzero magnitudes in v, 0 when there are none.
v = abs(v(isfinite(v) & v ~= 0));
if isempty(v)
  t = 0;
else
  t = median(v);
end
end

function p = powerOfTwo(t)
% t rounded to a power of two; 1 for t = 0 and within 2^-10..2^10.
p = 1;
if t > 0
  e = round(log2(t));
  if abs(e) > 10
    p = 2 ^ e;
  end
end
end

function r = lpResiduals(A, B, E, C, D, x0, uPrev, uMin, uMax, duMin, duMax, yMin, yMax, ...
                         uCost, wCost, x, y, z, s, nx, nu, ny, N)
% Largest residuals of the LP at (x, y, z, s), in the data's units: primal
% (dynamics rows and bound rows, H*x + s - c), dual (g + F'*y + H'*z) and
% the gap g'*x + b'*y + c'*z. Rows without a bound (an infinite one, where
% s = +Inf and z = 0) are left out.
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
bounds(~isfinite([uMax, uMin, duMax, duMin])) = 0;
band = [CX - W + Sy(:, g1) - yMax, -CX - W + Sy(:, g2) + yMin, -W + Sy(:, g3)];
band(~isfinite([yMax, yMin, zeros(ny, N)])) = 0;
Yn = [Yx(:, 2:N), zeros(nx, 1)];
Zn = [Z(:, g4(2:N)) - Z(:, g3(2:N)), zeros(nu, 1)];
dual = [uCost + B' * Yx + Yv + Z(:, g1) - Z(:, g2) + Z(:, g3) - Z(:, g4); ...
        -Yx + A' * Yn + C' * (Zy(:, g1) - Zy(:, g2)); -Yv + Zn; ...
        wCost - Zy(:, g1) - Zy(:, g2) - Zy(:, g3)];
gx = sum(sum(uCost .* U)) + sum(sum(wCost .* W));
by = -sum(sum((E * D) .* Yx)) - (A * x0)' * Yx(:, 1);
c = [uMax, -uMin, duMax, -duMin];
c(:, [1, N + 1] + 2 * N) = c(:, [1, N + 1] + 2 * N) + [uPrev, -uPrev];
c = [c(:); reshape([yMax, -yMin], [], 1)];
zc = [Z(:); reshape(Zy(:, 1:2 * N), [], 1)];
cz = c(isfinite(c))' * zc(isfinite(c));
r = [max(abs([primal(:); bounds(:); band(:); 0])), max(abs([dual(:); 0])), abs(gx + by + cz)];
end
