function testFrontEnd()
% quorvaneMpc: its documented defaults, the shapes it accepts, its warm start,
% its status words and its argument checks.
p = qvRandomProblem(31, 3, 2, 2, 2, 8);
[model, opts] = qvOptions(p);

% Defaults: the cold start x = 0, y = 0, z = s = 1, tau = kappa = 1, 100
% iterations, tolerances 1e-8 and eta 0.99 give the raw call's very bits.
args = qvRawArgs(p);
[x, y, z, s, tau, kappa, iter, status] = quorvane(args{:});
sol = quorvaneMpc(model, p.D, p.x0, p.uPrev, opts);
qvAssert(isequal(sol.iterate.x, x) && isequal(sol.iterate.y, y) && ...
         isequal(sol.iterate.z, z) && isequal(sol.iterate.s, s) && ...
         sol.iterate.tau == tau && sol.iterate.kappa == kappa && ...
         sol.iter == iter && sol.status == status, ...
         'the front end''s defaults differ from the documented start and settings');
qvAssert(isequal(sol.dims, struct('nx', 3, 'nu', 2, 'nd', 2, 'ny', 2, 'N', 8)), 'sol.dims');

% Name-value pairs give what the struct gives; pairs override the struct.
pairs = {'uMin', p.uMin, 'uMax', p.uMax, 'duMin', p.duMin, 'duMax', p.duMax, ...
         'yMin', p.yMin, 'YMAX', p.yMax, 'ucost', p.uCost, 'wCost', p.wCost};
byPairs = quorvaneMpc(model, p.D, p.x0, p.uPrev, pairs{:});
qvAssert(isequal(byPairs.iterate, sol.iterate), 'name-value pairs differ from the struct');
o2 = opts; o2.uCost = 0 * p.uCost;
over = quorvaneMpc(model, p.D, p.x0, p.uPrev, o2, 'uCost', p.uCost);
qvAssert(isequal(over.iterate, sol.iterate), 'a pair did not override the struct field');

% Scalars and columns expand over the horizon as full arrays would.
full = quorvaneMpc(model, p.D, p.x0, p.uPrev, 'uMin', repmat([-1; -2], 1, 8), ...
                   'uMax', ones(2, 8), 'yMin', -ones(2, 8), 'yMax', repmat([1; 2], 1, 8), ...
                   'uCost', repmat([1; -1], 1, 8), 'wCost', 5 * ones(2, 8));
short = quorvaneMpc(model, p.D, p.x0, p.uPrev, 'uMin', [-1; -2], 'uMax', 1, 'yMin', -1, ...
                    'yMax', [1; 2], 'uCost', [1; -1], 'wCost', 5);
qvAssert(isequal(full.iterate, short.iterate), 'scalar/column bounds differ from full arrays');

% The default input-change bounds never bind: glpk without them agrees.
q = p;
q.duMin = -1e6 * ones(size(p.duMin)); q.duMax = 1e6 * ones(size(p.duMax));
fref = qvGlpkReference(q);
o3 = rmfield(opts, {'duMin', 'duMax'});
free = quorvaneMpc(model, p.D, p.x0, p.uPrev, o3);
qvAssertRel(free.objective, fref, 1e-6, 'objective with the default input-change bounds');

% Warm start: a closed loop in which every warm-started step reaches the cold
% step's objective; re-solving in place (warmShift 0) reaches it too.
prev = sol;
xk = p.x0; uk = p.uPrev;
for step = 1:6
  xk = p.A * xk + p.B * prev.u(:, 1) + p.E * p.D(:, 1);
  uk = prev.u(:, 1);
  p.D = [p.D(:, 2:end), p.D(:, 1)];
  [model, opts] = qvOptions(p);
  cold = quorvaneMpc(model, p.D, xk, uk, opts);
  warm = quorvaneMpc(model, p.D, xk, uk, opts, 'warmStart', prev);
  name = sprintf('closed-loop step %d', step);
  qvAssert(strcmp(cold.statusText, 'optimal') && strcmp(warm.statusText, 'optimal'), ...
           '%s: %s cold, %s warm', name, cold.statusText, warm.statusText);
  qvAssertRel(warm.objective, cold.objective, 1e-6, [name ': warm-started objective']);
  again = quorvaneMpc(model, p.D, xk, uk, opts, 'warmStart', warm.iterate, 'warmShift', 0);
  qvAssertRel(again.objective, cold.objective, 1e-6, [name ': re-solve in place']);
  prev = warm;
end

% The warm start is the previous iterate over tau, one stage on: stage k of
% every block (x and y stage-major, z and s stage-major inside each of the
% seven row groups) is the previous stage k + 1, the last stage repeated.
nu = 2; na = 5; ny = 2; N = 8;
w = quorvaneMpc(model, p.D, xk, uk, opts, 'warmStart', prev, 'warmFloor', 1e-300);
it = prev.iterate;
moved = @(v, rows) reshape([reshape(v, rows, N)(:, 2:N), reshape(v, rows, N)(:, N)], [], 1);
qvAssert(isequal(w.start.x, moved(it.x / it.tau, nu + na + ny)), 'warm start x');
qvAssert(isequal(w.start.y, moved(it.y / it.tau, na)), 'warm start y');
rows = [nu, nu, nu, nu, ny, ny, ny];
first = [0, cumsum(rows * N)];
for g = 1:7
  at = first(g) + (1:rows(g) * N);
  qvAssert(isequal(w.start.z(at), max(moved(it.z(at) / it.tau, rows(g)), 1e-300)), ...
           'warm start z, row group %d', g);
  qvAssert(isequal(w.start.s(at), max(moved(it.s(at) / it.tau, rows(g)), 1e-300)), ...
           'warm start s, row group %d', g);
end
qvAssert(w.start.tau == 1 && w.start.kappa == max(it.kappa / it.tau, 1e-300), 'warm tau, kappa');
qvAssert(min([w.start.z; w.start.s]) > 0, 'warm start not strictly positive');
floored = quorvaneMpc(model, p.D, xk, uk, opts, 'warmStart', prev);
qvAssert(min([floored.start.z; floored.start.s; floored.start.kappa]) >= 1e-2, 'warmFloor 1e-2');

% Status words from real solves, then every branch of the classification.
few = quorvaneMpc(model, p.D, xk, uk, opts, 'maxIter', 2);
qvAssert(few.iter == 2 && few.status == 0 && strcmp(few.statusText, 'iteration limit'), ...
         'maxIter 2 gave %g iterations, status %g, %s', few.iter, few.status, few.statusText);
none = quorvaneMpc(model, p.D, xk, uk, opts, 'maxIter', 0);
qvAssert(none.iter == 0 && strcmp(none.statusText, 'iteration limit'), 'maxIter 0: %s', ...
         none.statusText);
huge = model; huge.A = 1e100 * model.A;   % finite data whose products overflow
broke = quorvaneMpc(huge, p.D, xk, uk, opts);
qvAssert(broke.status == 0 && strcmp(broke.statusText, 'numerical breakdown'), ...
         'overflowing model: status %g, %s', broke.status, broke.statusText);
words = {
%  status iter maxIter finite  word
   1      7    100     true    'optimal'
   1      7    100     false   'optimal'
  -1      9    100     true    'infeasible'
  -2      9    100     true    'unbounded'
   0      100  100     true    'iteration limit'
   0      0    0       true    'iteration limit'
   0      100  100     false   'numerical breakdown'
   0      12   100     false   'numerical breakdown'
   0      12   100     true    'inconclusive'
   3      1    100     true    'unknown'
};
for i = 1:size(words, 1)
  got = quorvaneStatusWord(words{i, 1:4});
  qvAssert(strcmp(got, words{i, 5}), 'status %d iter %d of %d finite %d: %s, expected %s', ...
           words{i, 1:4}, got, words{i, 5});
end

% Argument checks: identifier, and a message naming the argument and both sizes.
bad = {
  {model, p.D, p.x0}, 'quorvaneMpc:nargin', 'at least'
  {rmfield(model, 'C'), p.D, xk, uk, opts}, 'quorvaneMpc:model', 'no field C'
  {42, p.D, xk, uk, opts}, 'quorvaneMpc:model', 'struct'
  {setfield(model, 'A', ones(3, 2)), p.D, xk, uk, opts}, 'quorvaneMpc:size', 'MODEL.A must be square; it is 3 x 2'
  {setfield(model, 'B', ones(2, 2)), p.D, xk, uk, opts}, 'quorvaneMpc:size', 'MODEL.B must have nx = 3 rows (as MODEL.A); it is 2 x 2'
  {setfield(model, 'E', ones(4, 2)), p.D, xk, uk, opts}, 'quorvaneMpc:size', 'MODEL.E must have nx = 3 rows (as MODEL.A); it is 4 x 2'
  {setfield(model, 'C', ones(2, 4)), p.D, xk, uk, opts}, 'quorvaneMpc:size', 'MODEL.C must have nx = 3 columns (as MODEL.A); it is 2 x 4'
  {setfield(model, 'A', [1 NaN 0; 0 1 0; 0 0 1]), p.D, xk, uk, opts}, 'quorvaneMpc:badValue', 'MODEL.A must hold only finite'
  {setfield(model, 'B', ones(3, 2) * 1i), p.D, xk, uk, opts}, 'quorvaneMpc:badValue', 'MODEL.B must be a real'
  {model, ones(3, 8), xk, uk, opts}, 'quorvaneMpc:size', 'D must have nd = 2 rows (columns of MODEL.E); it is 3 x 8'
  {model, p.D, ones(4, 1), uk, opts}, 'quorvaneMpc:size', 'X0 must be a vector of nx = 3 entries; it is 4 x 1'
  {model, p.D, xk, ones(1, 3), opts}, 'quorvaneMpc:size', 'UPREV must be a vector of nu = 2 entries; it is 1 x 3'
  {model, p.D, xk, [1 2; 3 4], opts}, 'quorvaneMpc:size', 'UPREV must be a vector of nu = 2 entries; it is 2 x 2'
  {model, p.D, xk, uk, setfield(opts, 'uMin', ones(3, 8))}, 'quorvaneMpc:size', 'uMin must be nu x N = 2 x 8, 2 x 1 or a scalar; it is 3 x 8'
  {model, p.D, xk, uk, setfield(opts, 'uMax', ones(2, 7))}, 'quorvaneMpc:size', 'uMax must be nu x N = 2 x 8, 2 x 1 or a scalar; it is 2 x 7'
  {model, p.D, xk, uk, setfield(opts, 'yMax', ones(1, 8))}, 'quorvaneMpc:size', 'yMax must be ny x N = 2 x 8, 2 x 1 or a scalar; it is 1 x 8'
  {model, p.D, xk, uk, setfield(opts, 'wCost', ones(2, 9))}, 'quorvaneMpc:size', 'wCost must be ny x N = 2 x 8, 2 x 1 or a scalar; it is 2 x 9'
  {model, p.D, xk, uk, setfield(opts, 'uMax', Inf)}, 'quorvaneMpc:badValue', 'uMax must hold only finite'
  {model, p.D, xk, uk, setfield(opts, 'N', 9)}, 'quorvaneMpc:size', 'N is 9 but D has 8 columns'
  {model, p.D, xk, uk, rmfield(opts, 'yMin')}, 'quorvaneMpc:missing', 'give yMin'
  {model, p.D, xk, uk, rmfield(opts, 'uCost')}, 'quorvaneMpc:missing', 'give uCost'
  {model, p.D, xk, uk, opts, 'uMaxx', 1}, 'quorvaneMpc:badOption', 'unknown option ''umaxx'''
  {model, p.D, xk, uk, opts, 'eta'}, 'quorvaneMpc:badOption', 'name-value pairs'
  {model, p.D, xk, uk, opts, 3, 4}, 'quorvaneMpc:badOption', 'character vector'
  {model, p.D, xk, uk, opts, 'eta', 1.2}, 'quorvaneMpc:badValue', 'eta must lie in [0, 1]; it is 1.2'
  {model, p.D, xk, uk, opts, 'maxIter', 2.5}, 'quorvaneMpc:badValue', 'maxIter must be an integer'
  {model, p.D, xk, uk, opts, 'maxIter', -1}, 'quorvaneMpc:badValue', 'maxIter must be an integer'
  {model, p.D, xk, uk, opts, 'tolGap', [1 2]}, 'quorvaneMpc:badValue', 'tolGap must be a real scalar'
  {model, p.D, xk, uk, opts, 'warmStart', struct('x', 1)}, 'quorvaneMpc:warmStart', 'no field y'
  {model, p.D(:, 1:7), xk, uk, rmfield(opts, 'N'), 'warmStart', sol}, 'quorvaneMpc:size', 'uMin must be nu x N = 2 x 7'
  {model, p.D, xk, uk, opts, 'warmStart', setfield(sol.iterate, 'x', 1)}, 'quorvaneMpc:warmStart', 'warmStart.x has 1 entries but this problem needs 72'
  {model, p.D, xk, uk, opts, 'warmStart', sol, 'warmShift', -1}, 'quorvaneMpc:badValue', 'warmShift'
  {model, [], xk, uk, opts}, 'quorvaneMpc:size', 'D must have nd = 2 rows'
  {rmfield(model, 'E'), [], xk, uk, rmfield(opts, 'N')}, 'quorvaneMpc:missing', 'give the horizon as ''N'''
};
for i = 1:size(bad, 1)
  caught = false;
  try
    quorvaneMpc(bad{i, 1}{:});
  catch err
    caught = true;
    qvAssert(strcmp(err.identifier, bad{i, 2}), 'bad call %d: identifier %s (%s), expected %s', ...
             i, err.identifier, err.message, bad{i, 2});
    qvAssert(~isempty(strfind(err.message, bad{i, 3})), 'bad call %d: "%s" does not say "%s"', ...
             i, err.message, bad{i, 3});
  end
  qvAssert(caught, 'bad call %d: no error (expected "%s")', i, bad{i, 3});
end

% No disturbances: D = [] with the horizon given as N.
q = qvRandomProblem(5, 2, 1, 0, 1, 6);
[m0, o0] = qvOptions(q);
s0 = quorvaneMpc(rmfield(m0, 'E'), [], q.x0, q.uPrev, o0);
qvAssertRel(s0.objective, qvGlpkReference(q), 1e-6, 'nd = 0 with D = []');

% A previous solve without a usable point (breakdown, certificates) leaves
% the cold start in place.
coldStart = struct('x', zeros(72, 1), 'y', zeros(40, 1), 'z', ones(112, 1), 's', ones(112, 1), ...
                   'tau', 1, 'kappa', 1);
q = p; q.uMin(1, 3) = q.uMax(1, 3) + 1;
[mq, oq] = qvOptions(q);
infeasible = quorvaneMpc(mq, q.D, xk, uk, oq);
qvAssert(strcmp(infeasible.statusText, 'infeasible'), 'infeasible variant: %s', ...
         infeasible.statusText);
for prevSol = {broke, infeasible, broke.iterate}
  after = quorvaneMpc(model, p.D, xk, uk, opts, 'warmStart', prevSol{1});
  qvAssert(isequal(after.start, coldStart), 'a warm start from a failed solve was used');
  qvAssert(strcmp(after.statusText, 'optimal'), 'after a failed solve: %s', after.statusText);
end

% help prints the usage of the MEX and of the front end.
text = evalc('help quorvane');
qvAssert(~isempty(strfind(text, '[x, y, z, s, tau, kappa, iter, status, time] = quorvane(')), ...
         'help quorvane does not print the usage');
text = evalc('help quorvaneMpc');
qvAssert(~isempty(strfind(text, 'SOL = QUORVANEMPC(MODEL, D, X0, UPREV, OPTS)')), ...
         'help quorvaneMpc does not print the usage');
qvAssert(~isempty(regexp(which('quorvane'), '\.mex$', 'once')), ...
         'quorvane resolves to %s, not to the MEX file', which('quorvane'));
end
