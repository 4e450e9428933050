function rows = frontEndOverhead(horizons, reps)
%FRONTENDOVERHEAD  Wall time of quorvaneMpc against the MEX call it makes.
%
%   ROWS = FRONTENDOVERHEAD(HORIZONS, REPS) times, for each N in HORIZONS, on a
%   random feasible problem of the shape nx = 2, nu = 4, nd = 2, ny = 2:
%     full   quorvaneMpc, a whole solve;
%     zero   quorvaneMpc with 'maxIter', 0: everything the front end does
%            plus the MEX call's set-up and its check of the starting point;
%     raw0   the bare MEX call with maxIter 0 on the same 30 arrays;
%   each cold (the default start) and warm (warm-started from the solve of
%   the previous step, forecast shifted by one stage). The front end's own
%   time is zero - raw0, its share of the call (zero - raw0) / full. Every
%   figure is the median of REPS calls, all timed in this one Octave process.
%   Prints a Markdown table; ROWS holds its numbers.
if nargin < 1
  horizons = [24, 96, 384, 1000];
end
if nargin < 2
  reps = 41;
end
rows = zeros(0, 9);
for N = horizons
  p = qvRandomProblem(7 + N, 2, 4, 2, 2, N + 1);
  [model, opts] = qvOptions(p);
  opts = rmfield(opts, 'N');
  for f = {'uMin', 'uMax', 'duMin', 'duMax', 'yMin', 'yMax', 'uCost', 'wCost'}
    opts.(f{1}) = p.(f{1})(:, 1:N);
  end
  D0 = p.D(:, 1:N);
  D1 = p.D(:, 2:N + 1);
  first = quorvaneMpc(model, D0, p.x0, p.uPrev, opts);
  x1 = p.A * p.x0 + p.B * first.u(:, 1) + p.E * D0(:, 1);
  u1 = first.u(:, 1);
  cold = @() quorvaneMpc(model, D1, x1, u1, opts);
  cold0 = @() quorvaneMpc(model, D1, x1, u1, opts, 'maxIter', 0);
  warm = @() quorvaneMpc(model, D1, x1, u1, opts, 'warmStart', first);
  warm0 = @() quorvaneMpc(model, D1, x1, u1, opts, 'warmStart', first, 'maxIter', 0);
  s = warm0();
  args = {model.A, model.B, model.E, model.C, D1, x1, u1, opts.uMin, opts.uMax, opts.duMin, ...
          opts.duMax, opts.yMin, opts.yMax, opts.uCost, opts.wCost, N, s.start.x, s.start.y, ...
          s.start.z, s.start.s, 1, 1, 0, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 0.99};
  raw0 = @() rawCall(args);
  t = zeros(1, 5);
  fns = {cold, cold0, warm, warm0, raw0};
  for i = 1:numel(fns)
    t(i) = medianTime(fns{i}, reps);
  end
  c = cold(); w = warm();
  rows(end + 1, :) = [N, t, c.iter, w.iter, (t(2) - t(5)) / t(1)];
  rows(end, 9) = (t(4) - t(5)) / t(3);
  rows(end, 8) = (t(2) - t(5)) / t(1);
end
printf('| N | full solve cold (ms) | front end cold (ms) | share cold | full solve warm (ms) | front end warm (ms) | share warm |\n');
printf('|---:|---:|---:|---:|---:|---:|---:|\n');
for r = rows'
  printf('| %d | %.2f | %.3f | %.1f %% | %.2f | %.3f | %.1f %% |\n', r(1), 1e3 * r(2), ...
         1e3 * (r(3) - r(6)), 100 * r(8), 1e3 * r(4), 1e3 * (r(5) - r(6)), 100 * r(9));
end
end

function rawCall(args)
[~, ~, ~, ~, ~, ~, ~, ~] = quorvane(args{:});
end

function t = medianTime(fn, reps)
fn();                                   % warm caches and the function cache
times = zeros(1, reps);
for i = 1:reps
  t0 = tic;
  fn();
  times(i) = toc(t0);
end
t = median(times);
end
