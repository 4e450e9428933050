function testInfBounds()
% Bounds of -Inf (below) and +Inf (above) mean "no bound" in the raw MEX: the
% optimum is glpk's with the same bounds absent; a row without a bound comes
% back with z = 0 and s = +Inf, and such a result is accepted as a starting
% point; an input without an upper bound and with a negative price is
% unbounded (status -2).
%  seed nx nu nd ny  N  which bounds are absent
cases = {
   31,  3, 2, 1, 2, 12, 'uMax'
   32,  3, 2, 1, 2, 12, 'uMin duMin'
   33,  2, 1, 1, 1, 20, 'duMin duMax'
   34,  3, 2, 1, 2, 12, 'yMax'
   35,  3, 2, 1, 2, 12, 'yMin yMax'
   36,  4, 2, 1, 2, 15, 'scattered'
   37,  2, 2, 1, 1,  1, 'scattered'
};
for i = 1:size(cases, 1)
  [seed, nx, nu, nd, ny, N, which] = cases{i, :};
  p = qvRandomProblem(seed, nx, nu, nd, ny, N);
  name = sprintf('seed %d, no %s', seed, which);
  if strcmp(which, 'scattered')
    rand('state', seed);
    for f = {'uMin', 'duMin', 'yMin'}
      v = p.(f{1}); v(rand(size(v)) < 0.3) = -Inf; p.(f{1}) = v;
    end
    for f = {'uMax', 'duMax', 'yMax'}
      v = p.(f{1}); v(rand(size(v)) < 0.3) = Inf; p.(f{1}) = v;
    end
  else
    for f = strsplit(which, ' ')
      if any(strcmp(f{1}, {'uMin', 'duMin', 'yMin'}))
        p.(f{1})(:) = -Inf;
      else
        p.(f{1})(:) = Inf;
      end
    end
  end
  [fref, gstatus] = qvGlpkReference(p);
  qvAssert(gstatus == 5, '%s: glpk status %d', name, gstatus);
  args = qvRawArgs(p);
  [x, y, z, s, tau, kappa, iter, status] = quorvane(args{:});
  qvAssert(status == 1, '%s: status %g after %g iterations', name, status, iter);
  qvAssertRel(layoutObjective(p, x / tau), fref, 1e-6, [name ': objective']);
  out = absentRows(p);
  qvAssert(any(out), '%s: no row without a bound', name);
  qvAssert(all(z(out) == 0) && all(s(out) == Inf), '%s: z, s of the rows without a bound', name);
  qvAssert(all(z(~out) > 0) && all(isfinite(s(~out)) & s(~out) > 0), '%s: z, s of the others', name);
  % the result, as it is (z = 0, s = +Inf included), is a starting point
  again = args;
  again(17:22) = {x, y, z, s, tau, kappa};
  [x2, ~, ~, ~, tau2, ~, iter2, status2] = quorvane(again{:});
  qvAssert(status2 == 1, '%s: restart from the result: status %g after %g iterations', ...
           name, status2, iter2);
  qvAssertRel(layoutObjective(p, x2 / tau2), fref, 1e-6, [name ': objective after the restart']);
end

% An input with no upper bound (neither on its value nor on its change), a
% negative price in the last stage and no outputs: unbounded.
p = qvRandomProblem(40, 2, 2, 1, 0, 8);
p.uMax(1, :) = Inf;
p.duMax(1, :) = Inf;
p.uCost(1, end) = -1;
[~, gstatus] = qvGlpkReference(p, false);
qvAssert(gstatus == 6, 'unbounded case: glpk status %d', gstatus);
args = qvRawArgs(p);
[~, ~, ~, ~, ~, ~, iter, status] = quorvane(args{:});
qvAssert(status == -2, 'unbounded case: status %g after %g iterations', status, iter);
end

function out = absentRows(p)
% The rows of z and s whose bound is infinite: groups G1..G7, stage-major.
ny = size(p.C, 1);
out = [isinf(p.uMax(:)); isinf(p.uMin(:)); isinf(p.duMax(:)); isinf(p.duMin(:)); ...
       isinf(p.yMax(:)); isinf(p.yMin(:)); false(ny * p.N, 1)];
end

function f = layoutObjective(p, x)
nx = size(p.A, 1); nu = size(p.B, 2); ny = size(p.C, 1);
stage = reshape(x, 2 * nu + nx + ny, p.N);
f = sum(sum(p.uCost .* stage(1:nu, :))) + sum(sum(p.wCost .* stage(nu + nx + nu + (1:ny), :)));
end
