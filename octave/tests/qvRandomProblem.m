function p = qvRandomProblem(seed, nx, nu, nd, ny, N)
% A random horizon problem that is feasible and bounded: a stable model, the
% previous input inside the input box and input-change bounds around zero (so
% holding uPrev is feasible), and positive violation prices. Reproducible from
% SEED alone.
rand('state', seed);
randn('state', seed);
A = randn(nx, nx);
if nx > 0
  A = 0.9 * A / max(1, max(abs(eig(A))));
end
p.A = A;
p.B = randn(nx, nu);
p.E = randn(nx, nd);
p.C = randn(ny, nx);
p.D = randn(nd, N);
p.x0 = randn(nx, 1);
p.uMin = -1 - rand(nu, N);
p.uMax = 1 + rand(nu, N);
p.uPrev = 0.5 * (2 * rand(nu, 1) - 1);
p.duMin = -0.2 - rand(nu, N);
p.duMax = 0.2 + rand(nu, N);
p.yMin = -0.5 - rand(ny, N);
p.yMax = 0.5 + rand(ny, N);
p.uCost = randn(nu, N);
p.wCost = 1 + 10 * rand(ny, N);
p.N = N;
p.seed = seed;
p.dims = [nx, nu, nd, ny, N];
end
