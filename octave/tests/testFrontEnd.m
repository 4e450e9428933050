function testFrontEnd()
% quorvaneMpc: its documented defaults, the shapes it accepts, its warm start,
% its status words and its argument checks.
p = qvRandomProblem(31, 3, 2, 2, 2, 8);
[model, opts] = qvOptions(p);

% Defaults: the cold start of data of order 1 (x = 0, y = 0, z = s = 1,
% tau = kappa = 1), 100 iterations, tolerances 1e-8 and eta 0.99 give the raw
% call's very bits.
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
rowed = quorvaneMpc(model, p.D, p.x0, p.uPrev, 'uMin', [-1, -2], 'uMax', 1, 'yMin', -1, ...
                    'yMax', [1, 2], 'uCost', [1, -1], 'wCost', [5, 5]);
qvAssert(isequal(full.iterate, rowed.iterate), 'per-input rows differ from full arrays');

% Without duMin and duMax the input changes have no bounds: glpk with bounds
% far out agrees, and their prices are 0.
q = p;
q.duMin = -1e6 * ones(size(p.duMin)); q.duMax = 1e6 * ones(size(p.duMax));
fref = qvGlpkReference(q);
o3 = rmfield(opts, {'duMin', 'duMax'});
free = quorvaneMpc(model, p.D, p.x0, p.uPrev, o3);
qvAssertRel(free.objective, fref, 1e-6, 'objective with the default input-change bounds');
qvAssert(all(free.lambda.duMin(:) == 0) && all(free.lambda.duMax(:) == 0), ...
         'absent input-change bounds have a price');

% Infinite bounds are no bounds, in a closed loop too: the warm start from a
% result with such rows (z = 0, s = +Inf there) is taken, and reaches the
% cold start's objective, which is glpk's; the display's residuals leave
% those rows out.
q = p;
q.uMax(1, :) = Inf; q.yMin(2, 1:2:end) = -Inf; q.yMax(1, 3:5) = Inf;
[mq, oq] = qvOptions(q);
oneSided = quorvaneMpc(mq, q.D, q.x0, q.uPrev, oq);
qvAssert(strcmp(oneSided.statusText, 'optimal'), 'infinite bounds: %s', oneSided.statusText);
qvAssertRel(oneSided.objective, qvGlpkReference(q), 1e-6, 'objective with infinite bounds');
q.D = [q.D(:, 2:end), q.D(:, 1)];
for f = {'uMin', 'uMax', 'duMin', 'duMax', 'yMin', 'yMax', 'uCost', 'wCost'}
  q.(f{1}) = [q.(f{1})(:, 2:end), q.(f{1})(:, 1)];   % the bounds move with the horizon
end
[mq, oq] = qvOptions(q);
x1 = q.A * q.x0 + q.B * oneSided.u(:, 1) + q.E * p.D(:, 1);
text = evalc('next = quorvaneMpc(mq, q.D, x1, oneSided.u(:, 1), oq, ''warmStart'', oneSided, ''display'', ''final'');');
coldNext = quorvaneMpc(mq, q.D, x1, oneSided.u(:, 1), oq);
qvAssert(next.warmStarted && strcmp(next.statusText, 'optimal'), ...
         'warm start with infinite bounds: warmStarted %d, %s', next.warmStarted, next.statusText);
qvAssertRel(next.objective, coldNext.objective, 1e-6, 'warm-started objective with infinite bounds');
t = regexp(text, 'primal (\S+), dual (\S+), gap (\S+);', 'tokens', 'once');
qvAssert(numel(t) == 3 && all(str2double(t) < 1e-6), 'display with infinite bounds: "%s"', text);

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
% Two stages on, then one again (the indices of a shift are kept between calls).
w2 = quorvaneMpc(model, p.D, xk, uk, opts, 'warmStart', prev, 'warmFloor', 1e-300, 'warmShift', 2);
qvAssert(isequal(w2.start.x, moved(moved(it.x / it.tau, nu + na + ny), nu + na + ny)) && ...
         isequal(w2.start.y, moved(moved(it.y / it.tau, na), na)), 'warm start, two stages on');
w1 = quorvaneMpc(model, p.D, xk, uk, opts, 'warmStart', prev, 'warmFloor', 1e-300);
qvAssert(isequal(w1.start, w.start), 'warm start one stage on after two');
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

% Argument checks: identifier, and a message naming the argument and both
% sizes, where N comes from, or the first non-finite element. Fixtures: a
% problem without disturbances (N from the option) and one with nu = N = 2.
q0 = qvRandomProblem(5, 2, 2, 0, 1, 3);
[m0, o0] = qvOptions(q0);
m0 = rmfield(m0, 'E');
q2 = qvRandomProblem(6, 2, 2, 1, 1, 2);
[m2, o2] = qvOptions(q2);
Dnan = p.D;
Dnan(2, 5) = NaN;
uNan = p.uCost;
uNan(2, 5) = NaN;
uInf = p.uMin;
uInf(2, 5) = Inf;
bad = {
  {model, p.D, p.x0}, 'quorvaneMpc:nargin', 'at least'
  {rmfield(model, 'C'), p.D, xk, uk, opts}, 'quorvaneMpc:model', 'no field C'
  {42, p.D, xk, uk, opts}, 'quorvaneMpc:model', 'struct'
  {setfield(model, 'A', ones(3, 2)), p.D, xk, uk, opts}, 'quorvaneMpc:size', 'MODEL.A must be square; it is 3 x 2'
  {setfield(model, 'B', ones(2, 2)), p.D, xk, uk, opts}, 'quorvaneMpc:size', 'MODEL.B must have nx = 3 rows (as MODEL.A); it is 2 x 2'
  {setfield(model, 'E', ones(4, 2)), p.D, xk, uk, opts}, 'quorvaneMpc:size', 'MODEL.E must have nx = 3 rows (as MODEL.A); it is 4 x 2'
  {setfield(model, 'C', ones(2, 4)), p.D, xk, uk, opts}, 'quorvaneMpc:size', 'MODEL.C must have nx = 3 columns (as MODEL.A); it is 2 x 4'
  {setfield(model, 'A', [1 NaN 0; 0 1 0; 0 0 1]), p.D, xk, uk, opts}, 'quorvaneMpc:badValue', 'MODEL.A(1,2) is NaN: the model must hold only finite values'
  {setfield(model, 'B', ones(3, 2) * 1i), p.D, xk, uk, opts}, 'quorvaneMpc:badValue', 'MODEL.B must be a real'
  {model, ones(3, 8), xk, uk, opts}, 'quorvaneMpc:size', 'D must have nd = 2 rows (columns of MODEL.E); it is 3 x 8'
  {model, p.D, ones(4, 1), uk, opts}, 'quorvaneMpc:size', 'X0 must be a vector of nx = 3 entries; it is 4 x 1'
  {model, p.D, xk, ones(1, 3), opts}, 'quorvaneMpc:size', 'UPREV must be a vector of nu = 2 entries; it is 1 x 3'
  {model, p.D, xk, [1 2; 3 4], opts}, 'quorvaneMpc:size', 'UPREV must be a vector of nu = 2 entries; it is 2 x 2'
  {model, p.D, xk, uk, setfield(opts, 'uMin', ones(3, 8))}, 'quorvaneMpc:size', 'uMin must be nu x N = 2 x 8, a vector of nu = 2 entries or a scalar; it is 3 x 8 (N = 8 is the number of columns of D)'
  {model, p.D, xk, uk, setfield(opts, 'uMax', ones(2, 7))}, 'quorvaneMpc:size', 'uMax must be nu x N = 2 x 8, a vector of nu = 2 entries or a scalar; it is 2 x 7 (N = 8 is the number of columns of D)'
  {model, p.D, xk, uk, setfield(opts, 'yMax', ones(1, 8))}, 'quorvaneMpc:size', 'yMax must be ny x N = 2 x 8, a vector of ny = 2 entries or a scalar; it is 1 x 8'
  {model, p.D, xk, uk, setfield(opts, 'yMax', ones(2, 2))}, 'quorvaneMpc:size', 'yMax must be ny x N = 2 x 8, a vector of ny = 2 entries or a scalar; it is 2 x 2'
  {model, p.D, xk, uk, setfield(opts, 'uMin', ones(2, 8, 2))}, 'quorvaneMpc:size', 'uMin must be nu x N = 2 x 8, a vector of nu = 2 entries or a scalar; it is 2 x 8 x 2'
  {model, p.D, xk, uk, setfield(opts, 'uMax', ones(1, 1, 2))}, 'quorvaneMpc:size', 'uMax must be nu x N = 2 x 8, a vector of nu = 2 entries or a scalar; it is 1 x 1 x 2'
  {model, p.D, xk, uk, setfield(opts, 'duMin', -ones(2, 1, 2))}, 'quorvaneMpc:size', 'duMin must be nu x N = 2 x 8, a vector of nu = 2 entries or a scalar; it is 2 x 1 x 2'
  {model, p.D(:, 1:7), xk, uk, rmfield(opts, 'N')}, 'quorvaneMpc:size', 'uMin must be nu x N = 2 x 7, a vector of nu = 2 entries or a scalar; it is 2 x 8. N = 7 is the number of columns of D: if the horizon has 8 stages, D is 1 column(s) short'
  {m0, [], q0.x0, q0.uPrev, setfield(o0, 'uMax', ones(2, 4))}, 'quorvaneMpc:size', 'it is 2 x 4 (N = 3 as given by the option N)'
  {m0, [], q0.x0, q0.uPrev, setfield(o0, 'uMax', [1 2 3])}, 'quorvaneMpc:size', 'uMax must be nu x N = 2 x 3'
  {m2, q2.D, q2.x0, q2.uPrev, setfield(o2, 'uMax', [1 2])}, 'quorvaneMpc:size', 'uMax is 1 x 2 with nu = N = 2, so a row is ambiguous: give one value per input as a 2 x 1 column, or the full 2 x 2 array'
  {model, p.D, xk, uk, setfield(opts, 'wCost', ones(2, 9))}, 'quorvaneMpc:size', 'wCost must be ny x N = 2 x 8, a vector of ny = 2 entries or a scalar; it is 2 x 9. N = 8 is the number of columns of D: if the horizon has 9 stages, D is 1 column(s) short'
  {model, p.D, xk, uk, setfield(opts, 'uMax', -Inf)}, 'quorvaneMpc:badValue', 'uMax(1) is -Inf: an upper bound is a number, or Inf for none'
  {model, p.D, xk, uk, setfield(opts, 'uMin', uInf)}, 'quorvaneMpc:badValue', 'uMin(2,5) is Inf: a lower bound is a number, or -Inf for none'
  {model, p.D, xk, uk, setfield(opts, 'duMax', [1; NaN])}, 'quorvaneMpc:badValue', 'duMax(2) is NaN: an upper bound is a number, or Inf for none'
  {model, p.D, xk, uk, setfield(opts, 'yMin', [0; NaN])}, 'quorvaneMpc:badValue', 'yMin(2) is NaN: a lower bound is a number, or -Inf for none'
  {model, p.D, xk, uk, setfield(opts, 'wCost', Inf)}, 'quorvaneMpc:badValue', 'wCost(1) is Inf: prices must be finite'
  {model, p.D, xk, uk, setfield(opts, 'uCost', uNan)}, 'quorvaneMpc:badValue', 'uCost(2,5) is NaN: prices must be finite'
  {model, Dnan, xk, uk, opts}, 'quorvaneMpc:badValue', 'D(2,5) is NaN: the forecast D must hold only finite values'
  {model, p.D, [xk(1); NaN; xk(3)], uk, opts}, 'quorvaneMpc:badValue', 'X0(2) is NaN: the state X0 must hold only finite values'
  {model, p.D, xk, [uk(1); -Inf], opts}, 'quorvaneMpc:badValue', 'UPREV(2) is -Inf: the previous input UPREV must hold only finite values'
  {model, p.D, xk, uk, setfield(opts, 'N', 9)}, 'quorvaneMpc:size', 'N is 9 but D has 8 columns'
  {model, p.D, xk, uk, rmfield(opts, 'yMin')}, 'quorvaneMpc:missing', 'give yMin'
  {model, p.D, xk, uk, rmfield(opts, 'uCost')}, 'quorvaneMpc:missing', 'give uCost'
  {model, p.D, xk, uk, opts, 'uMaxx', 1}, 'quorvaneMpc:badOption', 'unknown option ''umaxx'''
  {model, p.D, xk, uk, setfield(opts, 'uMaxx', 1)}, 'quorvaneMpc:badOption', 'unknown option ''umaxx'''
  {model, p.D, xk, uk, setfield(opts, 'UMIN', 1)}, 'quorvaneMpc:badOption', 'names uMin twice'
  {model, p.D, xk, uk, opts, 'eta'}, 'quorvaneMpc:badOption', 'name-value pairs'
  {model, p.D, xk, uk, opts, 3, 4}, 'quorvaneMpc:badOption', 'character vector'
  {model, p.D, xk, uk, opts, 'eta', 1.2}, 'quorvaneMpc:badValue', 'eta must lie in [0, 1]; it is 1.2'
  {model, p.D, xk, uk, opts, 'maxIter', 2.5}, 'quorvaneMpc:badValue', 'maxIter must be an integer'
  {model, p.D, xk, uk, opts, 'maxIter', -1}, 'quorvaneMpc:badValue', 'maxIter must be an integer'
  {model, p.D, xk, uk, opts, 'tolGap', [1 2]}, 'quorvaneMpc:badValue', 'tolGap must be a real scalar'
  {model, p.D, xk, uk, opts, 'tol', 0}, 'quorvaneMpc:badValue', 'tol must be positive and finite; it is 0'
  {model, p.D, xk, uk, opts, 'tol', -1}, 'quorvaneMpc:badValue', 'tol must be positive and finite; it is -1'
  {model, p.D, xk, uk, opts, 'tolEq', Inf}, 'quorvaneMpc:badValue', 'tolEq must be positive and finite; it is Inf'
  {model, p.D, xk, uk, opts, 'tolTau', NaN}, 'quorvaneMpc:badValue', 'tolTau must be positive and finite; it is NaN'
  {model, p.D, xk, uk, opts, 'display', 'iter'}, 'quorvaneMpc:badValue', 'display must be ''off'' or ''final'''
  {model, p.D, xk, uk, opts, 'warmStart', struct('x', 1)}, 'quorvaneMpc:warmStart', 'no field y'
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
    if any(strncmp(bad{i, 3}, {'D(', 'X0(', 'UPREV(', 'MODEL.'}, [2, 3, 6, 6]))
      qvAssert(isempty(strfind(err.message, 'bound')), 'bad call %d: "%s" speaks of bounds', ...
               i, err.message);
    end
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
% The breakdown hands back its last finite iterate, never NaN.
bi = broke.iterate;
qvAssert(all(isfinite([bi.x; bi.y; bi.z; bi.s; bi.tau; bi.kappa])), 'NaN after a breakdown');
for prevSol = {broke, infeasible}
  after = quorvaneMpc(model, p.D, xk, uk, opts, 'warmStart', prevSol{1});
  qvAssert(isequal(after.start, coldStart), 'a warm start from a failed solve was used');
  qvAssert(strcmp(after.statusText, 'optimal'), 'after a failed solve: %s', after.statusText);
end

% After a certificate or a breakdown there is no plan: u, x, y, w, the
% objective and the prices are NaN of their sizes, the certificate stays in
% the iterate. uMin > uMax says where in the message; the status stays.
unbounded = quorvaneMpc(model, p.D, xk, uk, setfield(opts, 'wCost', [1; -1]));
qvAssert(strcmp(unbounded.statusText, 'unbounded'), 'unbounded variant: %s', unbounded.statusText);
qvAssert(~isempty(strfind(infeasible.message, ...
         sprintf('uMin(1,3) = %g exceeds uMax(1,3) = %g: at stage 3, input 1', q.uMin(1, 3), q.uMax(1, 3)))), ...
         'uMin > uMax: message "%s"', infeasible.message);
qvAssert(isempty(sol.message) && isempty(unbounded.message), 'a message without a cause');
for failed = {infeasible, unbounded, broke}
  f = failed{1};
  qvAssert(all(isnan([f.u(:); f.x(:); f.y(:); f.w(:); f.objective])) && ...
           isequal(size(f.u), [2, 8]) && isequal(size(f.x), [3, 8]) && ...
           isequal(size(f.y), [2, 8]) && isequal(size(f.w), [2, 8]), ...
           '%s: the plan is not NaN of its sizes', f.statusText);
  for g = fieldnames(f.lambda)'
    qvAssert(all(isnan(f.lambda.(g{1})(:))) && isequal(size(f.lambda.(g{1})), ...
             size(sol.lambda.(g{1}))), '%s: lambda.%s is not NaN', f.statusText, g{1});
  end
end
for certificate = {infeasible, unbounded}
  it = certificate{1}.iterate;
  qvAssert(all(isfinite([it.x; it.y; it.z; it.s])) && it.tau > 0, '%s: no certificate kept', ...
           certificate{1}.statusText);
end
q = p; q.duMin(2, 6) = q.duMax(2, 6) + 0.25;
[mq, oq] = qvOptions(q);
crossedDu = quorvaneMpc(mq, q.D, xk, uk, oq);
qvAssert(strcmp(crossedDu.statusText, 'infeasible') && ~isempty(strfind(crossedDu.message, ...
         'duMin(2,6)')), 'duMin > duMax: %s, "%s"', crossedDu.statusText, crossedDu.message);

% A crossed output band warns, names the entry, and is solved as glpk does.
q = p; q.yMin(2, 4) = q.yMax(2, 4) + 0.5; q.yMin(1, 7) = q.yMax(1, 7) + 0.5;
[mq, oq] = qvOptions(q);
lastwarn('');
crossed = quorvaneMpc(mq, q.D, q.x0, q.uPrev, oq);
[text, id] = lastwarn();
qvAssert(strcmp(id, 'quorvaneMpc:crossedBand') && ~isempty(strfind(text, 'yMin(2,4) = ')) && ...
         ~isempty(strfind(text, 'output 2')), 'crossed band: warning %s "%s"', id, text);
qvAssert(strcmp(crossed.message, text), 'crossed band: message "%s"', crossed.message);
qvAssert(strcmp(crossed.statusText, 'optimal'), 'crossed band: %s', crossed.statusText);
qvAssertRel(crossed.objective, qvGlpkReference(q), 1e-6, 'crossed band objective');
lastwarn('');
quorvaneMpc(model, p.D, xk, uk, opts);
qvAssert(isempty(lastwarn()), 'a warning for an uncrossed band: %s', lastwarn());

% Times and the start taken: processor time of the solve and wall time of
% the whole call; warmStarted says whether the warm start was used.
qvAssert(isscalar(sol.time) && sol.time >= 0 && isscalar(sol.wallTime) && sol.wallTime > 0 && ...
         isfinite(sol.wallTime), 'time %g, wallTime %g', sol.time, sol.wallTime);
qvAssert(~sol.warmStarted && prev.warmStarted && islogical(prev.warmStarted), 'warmStarted');
qvAssert(~after.warmStarted, 'warmStarted after a failed previous solve');

% display: nothing by default; 'final' prints one line with the status, the
% iterations, the objective, the residuals and the times. At the optimum the
% residuals are small; at the cold start (maxIter 0: x = y = 0, z = s = 1)
% they are max(|b|, |1 - c|), max(|uCost|, |wCost - 3|) and sum(c), printed to
% three digits.
qvAssert(isempty(evalc('quorvaneMpc(model, p.D, xk, uk, opts);')), 'display off printed');
text = evalc('shown = quorvaneMpc(model, p.D, xk, uk, opts, ''display'', ''final'');');
pattern = ['^quorvaneMpc: ([a-z ]+) after (\d+) iterations, objective (\S+); largest residuals: ' ...
           'primal (\S+), dual (\S+), gap (\S+); time \S+ ms \(wall \S+ ms\)\n$'];
t = regexp(text, pattern, 'tokens', 'once');
qvAssert(numel(t) == 6 && strcmp(t{1}, 'optimal'), 'display final printed "%s"', text);
v = reshape(str2double(t(2:end)), 1, []);
qvAssert(v(1) == shown.iter && abs(v(2) - shown.objective) <= 1e-9 * max(1, abs(v(2))) && ...
         all(v(3:5) < 1e-6), 'display final at the optimum: "%s"', text);
text = evalc('quorvaneMpc(model, p.D, xk, uk, opts, ''display'', ''final'', ''maxIter'', 0);');
t = regexp(text, pattern, 'tokens', 'once');
v = reshape(str2double(t(2:end)), 1, []);
c = [opts.uMax(:); -opts.uMin(:); opts.duMax(:) + [uk; zeros(14, 1)]; ...
     -opts.duMin(:) - [uk; zeros(14, 1)]; opts.yMax(:); -opts.yMin(:); zeros(16, 1)];
b = -[model.A * xk + model.E * p.D(:, 1), model.E * p.D(:, 2:end); zeros(2, 8)];
want = [max(abs([b(:); 1 - c])), max(abs([opts.uCost(:); opts.wCost(:) - 3])), abs(sum(c))];
qvAssert(~isempty(strfind(text, 'iteration limit after 0 iterations')) && ...
         all(abs(v(3:5) - want) <= 1e-2 * max(1, abs(want))), ...
         'display at the cold start: "%s", residuals %g %g %g expected %g %g %g', text, v(3:5), want);

% quorvaneMemory: a workspace of a few KB per stage for nx = 2, nu = nd =
% ny = 1, growing linearly with N; start and results add 16 bytes per
% entry of x, y, z and s; the memory available is known here.
[need, ws, available] = quorvaneMemory(2, 1, 1, 1, 1e6);
[~, ws2] = quorvaneMemory(2, 1, 1, 1, 2e6);
[~, ws3] = quorvaneMemory(2, 1, 1, 1, 3e6);
qvAssert(ws > 1e9 && ws < 4e9 && ws3 - ws2 == ws2 - ws, 'workspace estimate %g', ws);
% the solver's workspaceBytes for these sizes is 1615002112: the estimate is
% at most 2 KB below it
qvAssert(ws <= 1615002112 && ws >= 1615002112 - 2048, 'workspace estimate %d, exact 1615002112', ws);
qvAssert(need == ws + 16 * 1e6 * (5 + 3 + 2 * 7), 'need %g, workspace %g', need, ws);
% stages of 40 keep the lower triangle of each P_k on long horizons only:
% workspaceBytes 2066368 for N = 50, 12003584 for N = 400
[~, wsF] = quorvaneMemory(30, 10, 5, 10, 50);
qvAssert(wsF <= 2066368 && wsF >= 2066368 - 2048, 'workspace estimate %d, exact 2066368', wsF);
[~, wsP] = quorvaneMemory(30, 10, 5, 10, 400);
qvAssert(wsP <= 12003584 && wsP >= 12003584 - 2048, 'workspace estimate %d, exact 12003584', wsP);
qvAssert(available > 0 && available < Inf, 'memory available: %g', available);
qvAssert(quorvaneMemory(2, 1, 1, 1, 0) == 0, 'N = 0 needs memory');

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
