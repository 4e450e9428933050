function args = qvRawArgs(p)
% The 30 inputs of quorvane for problem P, with the cold start x = 0, y = 0,
% z = s = 1, tau = kappa = 1, 100 iterations, tolerances 1e-8 and eta 0.99.
nx = size(p.A, 1); nu = size(p.B, 2); ny = size(p.C, 1); N = p.N;
na = nx + nu;
nVar = N * (nu + na + ny);
nEq = N * na;
nIneq = N * (4 * nu + 3 * ny);
args = {p.A, p.B, p.E, p.C, p.D, p.x0, p.uPrev, p.uMin, p.uMax, p.duMin, p.duMax, ...
        p.yMin, p.yMax, p.uCost, p.wCost, N, zeros(nVar, 1), zeros(nEq, 1), ...
        ones(nIneq, 1), ones(nIneq, 1), 1, 1, 100, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 0.99};
end
