function testColdStartUnits()
% The cold start is built in the data's units: the README example with huge
% prices or bounds, or with every price or every quantity scaled, is solved
% as the example itself, an optimum of 0 is recognised at every scale, and
% a scaling by a power of two outside the band of order 1 scales the start
% exactly.
model = struct('A', 0.95, 'B', 0.5, 'E', 1, 'C', 1);
D = zeros(1, 24);
ex = struct('uMin', 0, 'uMax', 4, 'yMin', 19, 'yMax', 23, 'uCost', 1, 'wCost', 100);
base = quorvaneMpc(model, D, 20, 0, ex);
qvAssert(strcmp(base.statusText, 'optimal'), 'README example: %s', base.statusText);
q = struct('A', 0.95, 'B', 0.5, 'E', 1, 'C', 1, 'D', D, 'x0', 20, 'uPrev', 0, 'N', 24, ...
           'uMin', zeros(1, 24), 'uMax', 4 * ones(1, 24), 'duMin', -Inf(1, 24), ...
           'duMax', Inf(1, 24), 'yMin', 19 * ones(1, 24), 'yMax', 23 * ones(1, 24), ...
           'uCost', ones(1, 24), 'wCost', 100 * ones(1, 24));
qvAssertRel(base.objective, qvGlpkReference(q), 1e-6, 'README example against glpk');
% Data of order 1 start from z = s = 1, tau = kappa = 1.
qvAssert(all(base.start.z == 1) && all(base.start.s == 1) && base.start.tau == 1 && ...
         base.start.kappa == 1 && ~any(base.start.x) && ~any(base.start.y), ...
         'the cold start of data of order 1 is not z = s = 1');

% Huge prices and bounds that do not bind: the same optimum and plan.
%         field     value  objective factor
cases = {'wCost',   1e9,   1;
         'uMax',    1e9,   1;
         'yMax',    1e9,   1;
         'yMax',    1e12,  1};
for i = 1:rows(cases)
  o = ex;
  o.(cases{i, 1}) = cases{i, 2};
  sol = quorvaneMpc(model, D, 20, 0, o);
  what = sprintf('%s = %g', cases{i, 1}, cases{i, 2});
  qvAssert(strcmp(sol.statusText, 'optimal'), '%s: %s', what, sol.statusText);
  qvAssertRel(sol.objective, base.objective, 1e-6, what);
  qvAssert(abs(sol.u(1) - base.u(1)) <= 1e-6 * 4, '%s: u_0 = %g, not %g', what, sol.u(1), ...
           base.u(1));
end

% Prices times f, and every quantity (states, inputs, outputs) in units f
% times smaller: the same status, the objective times f (unchanged).
for k = [-12, -9, -6, -3, 3, 6, 9, 12]
  f = 10^k;
  o = ex;
  o.uCost = f; o.wCost = 100 * f;
  sol = quorvaneMpc(model, D, 20, 0, o);
  qvAssert(strcmp(sol.statusText, 'optimal'), 'prices x 1e%d: %s', k, sol.statusText);
  qvAssertRel(sol.objective / f, base.objective, 1e-6, sprintf('prices x 1e%d', k));
  o = struct('uMin', 0, 'uMax', 4 * f, 'yMin', 19 * f, 'yMax', 23 * f, 'uCost', 1 / f, ...
             'wCost', 100 / f);
  sol = quorvaneMpc(model, D * f, 20 * f, 0, o);
  qvAssert(strcmp(sol.statusText, 'optimal'), 'units 1e%d smaller: %s', k, sol.statusText);
  qvAssertRel(sol.objective, base.objective, 1e-6, sprintf('units 1e%d smaller', k));
end

% Nothing bounded, only penalties: the optimum is 0 whatever the scale, and
% is recognised (within 1e-6 of a penalty on every output of the horizon).
free = struct('uMin', -Inf, 'uMax', Inf, 'yMin', -Inf, 'yMax', Inf, 'uCost', 0);
for k = [-12, -6, 0, 6, 12]
  f = 10^k;
  o = free; o.wCost = 100 * f;
  sol = quorvaneMpc(model, D, 20, 0, o);
  qvAssert(strcmp(sol.statusText, 'optimal') && abs(sol.objective) <= 1e-6 * f * 100 * 20 * 24, ...
           'zero optimum, prices x 1e%d: %s, objective %g', k, sol.statusText, sol.objective);
  o.wCost = 100 / f;
  sol = quorvaneMpc(model, D * f, 20 * f, 0, o);
  qvAssert(strcmp(sol.statusText, 'optimal') && abs(sol.objective) <= 1e-6 * 100 * 20 * 24, ...
           'zero optimum, units 1e%d smaller: %s, objective %g', k, sol.statusText, ...
           sol.objective);
end

% Outside the band of order 1 the start scales exactly with the data, by
% powers of two: z and kappa with the prices, s with the bounds.
o = ex; o.uCost = 2^20; o.wCost = 100 * 2^20;
a = quorvaneMpc(model, D, 20, 0, o, 'maxIter', 0);
o.uCost = 2^30; o.wCost = 100 * 2^30;
b = quorvaneMpc(model, D, 20, 0, o, 'maxIter', 0);
qvAssert(isequal(b.start.z, 2^10 * a.start.z) && isequal(b.start.s, a.start.s) && ...
         b.start.kappa == 2^10 * a.start.kappa && all(a.start.z > 1), ...
         'the start does not scale with the prices');
f = 2^40;
o = struct('uMin', 0, 'uMax', 4 * f, 'yMin', 19 * f, 'yMax', 23 * f, 'uCost', 1, 'wCost', 100);
c = quorvaneMpc(model, D * f, 20 * f, 0, o, 'maxIter', 0);
f = 2^50;
o = struct('uMin', 0, 'uMax', 4 * f, 'yMin', 19 * f, 'yMax', 23 * f, 'uCost', 1, 'wCost', 100);
d = quorvaneMpc(model, D * f, 20 * f, 0, o, 'maxIter', 0);
qvAssert(isequal(d.start.s, 2^10 * c.start.s) && isequal(d.start.z, c.start.z) && ...
         d.start.kappa == 2^10 * c.start.kappa && all(c.start.s > 1), ...
         'the start does not scale with the bounds');
end
