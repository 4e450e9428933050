function testMemoryWarning()
% quorvaneMpc warns (quorvaneMpc:memory) before a call that would take more
% than half of the memory available now, and stays silent on ordinary calls
% and on large calls that fit. The warning is made an error here, so the
% call that triggers it stops before the solver allocates its workspace:
% only the model and the start (some tens of MB) are ever built.
state = warning('query', 'quorvaneMpc:memory');
warning('error', 'quorvaneMpc:memory');
cleanup = onCleanup(@() warning(state.state, 'quorvaneMpc:memory'));

try
  warning('quorvaneMpc:memory', 'probe');
  qvAssert(false, 'warning(''error'', ...) does not turn the memory warning into an error');
catch err
  qvAssert(strcmp(err.identifier, 'quorvaneMpc:memory'), 'probe: %s', err.message);
end

% nx = 2000, nu = ny = 1: some 64 MB of workspace per stage, so a horizon
% of four times the available memory in stages of that size needs much more
% than there is (and more than the machine could give: were the warning
% missing, the solver's allocation would fail at once).
[~, ~, available] = quorvaneMemory(1, 1, 0, 1, 1);
qvAssert(available > 0 && available < Inf, 'memory available: %g', available);
[~, one] = quorvaneMemory(2000, 1, 0, 1, 1);
[~, two] = quorvaneMemory(2000, 1, 0, 1, 2);
big = ceil(4 * available / (two - one));
need = quorvaneMemory(2000, 1, 0, 1, big);

bounds = struct('uMin', 0, 'uMax', 1, 'yMin', -1, 'yMax', 1, 'uCost', 1, 'wCost', 1, ...
                'maxIter', 0);
%        nx    N     warns  what
cases = {2,    24,   false, 'a small call';
         2,    4e4,  false, 'a long horizon that fits (the machine is asked)';
         2000, big,  true,  'a workspace larger than the memory available'};
for i = 1:rows(cases)
  [nx, N, warns, what] = cases{i, :};
  model = struct('A', full(0.5 * eye(nx)), 'B', ones(nx, 1), 'C', ones(1, nx) / nx);
  fired = '';
  try
    sol = quorvaneMpc(model, [], zeros(nx, 1), 0, bounds, 'N', N);
    qvAssert(sol.dims.N == N, '%s: N = %d in the result', what, sol.dims.N);
  catch err
    if ~strcmp(err.identifier, 'quorvaneMpc:memory')
      rethrow(err);
    end
    fired = err.message;
  end
  qvAssert(isempty(fired) ~= warns, '%s: the memory warning %s', what, ...
           ifelse(warns, 'did not fire', ['fired: ' fired]));
  if warns
    % The figures are quorvaneMemory's and the machine's.
    qvAssert(~isempty(strfind(fired, sprintf('needs about %.3g GB', need / 1e9))) && ...
             ~isempty(strfind(fired, sprintf('for N = %d stages', big))), ...
             'memory warning: "%s" (need %g bytes, N = %d)', fired, need, big);
  end
end
end

function v = ifelse(c, a, b)
if c
  v = a;
else
  v = b;
end
end
