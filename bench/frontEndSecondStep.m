function [model, D1, x1, u1, opts1, first] = frontEndSecondStep(N)
%FRONTENDSECONDSTEP  The problem the front-end benchmarks time.
%
%   [MODEL, D1, X1, U1, OPTS1, FIRST] = FRONTENDSECONDSTEP(N) makes a random
%   feasible problem of the shape nx = 2, nu = 4, nd = 2, ny = 2 and takes two
%   steps of a closed loop on it: horizon [0, N), then [1, N + 1) from the
%   state the first plan leads to; data and bounds move with the horizon.
%   Returns the second step's arguments (quorvaneMpc(MODEL, D1, X1, U1,
%   OPTS1)) and the first step's solution FIRST, to warm-start from.
p = qvRandomProblem(7 + N, 2, 4, 2, 2, N + 1);
[model, whole] = qvOptions(p);
whole = rmfield(whole, 'N');
opts0 = whole;
opts1 = whole;
for f = {'uMin', 'uMax', 'duMin', 'duMax', 'yMin', 'yMax', 'uCost', 'wCost'}
  opts0.(f{1}) = whole.(f{1})(:, 1:N);
  opts1.(f{1}) = whole.(f{1})(:, 2:N + 1);
end
first = quorvaneMpc(model, p.D(:, 1:N), p.x0, p.uPrev, opts0);
x1 = p.A * p.x0 + p.B * first.u(:, 1) + p.E * p.D(:, 1);
u1 = first.u(:, 1);
D1 = p.D(:, 2:N + 1);
end
