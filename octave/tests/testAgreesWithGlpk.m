function testAgreesWithGlpk()
% The raw MEX and the front end reach glpk's optimal objective to a relative
% 1e-6 on seeded random instances, and the front end's plan is a trajectory of
% the model that keeps its bounds.
%        nx nu nd ny  N
cases = [ 1  1  1  1 24;
          3  2  2  2 10;
          2  1  0  1  5;     % no disturbances
          4  3  1  2  1;     % one stage
          2  2  1  0  6;     % no outputs: no soft bounds
          0  2  1  1  4;     % no states: outputs are zero
          5  1  2  3 40;
          2  3  2  1 17];
seeds = [11, 2024];
for i = 1:size(cases, 1)
  for seed = seeds
    d = num2cell(cases(i, :));
    p = qvRandomProblem(seed + i, d{:});
    name = sprintf('nx=%d nu=%d nd=%d ny=%d N=%d seed=%d', cases(i, :), seed + i);
    [fref, gstatus] = qvGlpkReference(p);
    qvAssert(gstatus == 5, '%s: glpk did not solve the reference (status %d)', name, gstatus);

    % the raw MEX, results in homogeneous form
    args = qvRawArgs(p);
    [x, ~, ~, ~, tau, ~, iter, status] = quorvane(args{:});
    qvAssert(status == 1, '%s: raw status %g after %g iterations', name, status, iter);
    qvAssert(realmin / 4 ~= 0, '%s: realmin/4 is 0 after the call: flush-to-zero left on', name);
    fraw = qvLayoutObjective(p, x / tau);
    qvAssertRel(fraw, fref, 1e-6, [name ': raw objective']);

    % the same problem through the front end
    [model, opts] = qvOptions(p);
    sol = quorvaneMpc(model, p.D, p.x0, p.uPrev, opts);
    qvAssert(strcmp(sol.statusText, 'optimal'), '%s: front end says %s', name, sol.statusText);
    qvAssertRel(sol.objective, fref, 1e-6, [name ': front-end objective']);
    qvCheckPlan(p, sol, name);

    % deterministic: a second call gives the same bits apart from the time
    [x2, ~, ~, ~, tau2, ~, iter2, status2] = quorvane(args{:});
    qvAssert(isequal(x2, x) && tau2 == tau && iter2 == iter && status2 == status, ...
             '%s: a repeated call gave different results', name);
  end
end
% A non-integral horizon is truncated toward zero: N = 2.9 with data for
% three stages solves the first two, as glpk does with two stages.
p = qvRandomProblem(77, 2, 1, 1, 1, 3);
args = qvRawArgs(p);
args{16} = 2.9;
[x, ~, ~, ~, tau, ~, ~, status] = quorvane(args{:});
two = p;
for f = {'D', 'uMin', 'uMax', 'duMin', 'duMax', 'yMin', 'yMax', 'uCost', 'wCost'}
  two.(f{1}) = p.(f{1})(:, 1:2);
end
two.N = 2;
qvAssert(status == 1 && numel(x) == 2 * (1 + 3 + 1), 'N = 2.9: status %g, %d variables', ...
         status, numel(x));
qvAssertRel(qvLayoutObjective(two, x / tau), qvGlpkReference(two), 1e-6, 'N = 2.9');

% N = 0: nothing to plan; the front end returns empty plans, objective 0.
[model, opts] = qvOptions(qvRandomProblem(78, 2, 1, 1, 1, 0));
sol = quorvaneMpc(model, zeros(1, 0), [1; 2], 0.5, opts);
qvAssert(strcmp(sol.statusText, 'optimal') && sol.iter == 0 && sol.objective == 0 && ...
         isequal(size(sol.u), [1, 0]) && isequal(size(sol.x), [2, 0]) && ...
         isequal(size(sol.w), [1, 0]), 'N = 0: %s after %g iterations', sol.statusText, sol.iter);
end

function f = qvLayoutObjective(p, x)
% g'x for x in quorvane's layout: stage k holds u_k, the augmented state, w_k.
nx = size(p.A, 1); nu = size(p.B, 2); ny = size(p.C, 1);
stage = reshape(x, 2 * nu + nx + ny, p.N);
u = stage(1:nu, :);
w = stage(nu + nx + nu + (1:ny), :);
f = sum(sum(p.uCost .* u)) + sum(sum(p.wCost .* w));
end

function qvCheckPlan(p, sol, name)
% Simulate the model under the planned inputs and compare with the plan.
nx = size(p.A, 1);
tol = 1e-6 * (1 + max(abs([sol.u(:); sol.x(:)])));
xk = p.x0;
uk = p.uPrev;
for k = 1:p.N
  du = sol.u(:, k) - uk;
  qvAssert(all(sol.u(:, k) >= p.uMin(:, k) - tol & sol.u(:, k) <= p.uMax(:, k) + tol), ...
           '%s: input bound broken at stage %d', name, k - 1);
  qvAssert(all(du >= p.duMin(:, k) - tol & du <= p.duMax(:, k) + tol), ...
           '%s: input-change bound broken at stage %d', name, k - 1);
  xk = p.A * xk + p.B * sol.u(:, k) + p.E * p.D(:, k);
  uk = sol.u(:, k);
  qvAssert(max(abs(xk - sol.x(:, k))) <= tol * (1 + k), ...
           '%s: state %d is not the model''s', name, k);
  y = p.C * xk;
  need = max(0, max(y - p.yMax(:, k), p.yMin(:, k) - y));
  qvAssert(all(sol.w(:, k) >= need - tol), '%s: violation %d understated', name, k);
end
qvAssert(isequal(size(sol.u), [size(p.B, 2), p.N]) && isequal(size(sol.x), [nx, p.N]) && ...
         isequal(size(sol.y), [size(p.C, 1), p.N]) && isequal(size(sol.w), size(sol.y)), ...
         '%s: result shapes', name);
qvAssert(max(abs(sol.y(:) - reshape(p.C * sol.x, [], 1))) <= tol, '%s: y is not C*x', name);
end
