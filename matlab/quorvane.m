function varargout = quorvane(varargin)
%QUORVANE  Solve the LP of an economic MPC horizon in one call (MEX file).
%
%   [x, y, z, s, tau, kappa, iter, status, time] = quorvane(A, B, E, C, D, ...
%       x0, uPrev, uMin, uMax, duMin, duMax, yMin, yMax, uCost, wCost, N, ...
%       xInit, yInit, zInit, sInit, tauInit, kappaInit, maxIter, ...
%       tolEq, tolIneq, tolDual, tolHom, tolGap, tolTau, eta)
%
%   Most users call the front end QUORVANEMPC instead, which lays out these
%   30 arguments, fills the defaults and reshapes the results.
%
%   The problem, over the stages k = 0..N-1, with x_0 = x0 and u_{-1} = uPrev:
%
%     minimise   sum_k  uCost(:,k)'*u_k + wCost(:,k)'*w_k
%     subject to x_{k+1} = A*x_k + B*u_k + E*D(:,k)
%                uMin(:,k)  <= u_k           <= uMax(:,k)
%                duMin(:,k) <= u_k - u_{k-1} <= duMax(:,k)
%                yMin(:,k) - w_k <= C*x_{k+1} <= yMax(:,k) + w_k,   w_k >= 0
%
%   Inputs (real, full double arrays; all values finite, except that a bound
%   may be -Inf in uMin, duMin, yMin and +Inf in uMax, duMax, yMax: no bound):
%     A nx x nx, B nx x nu, E nx x nd, C ny x nx   the model; their sizes give
%                                                nx, nu, nd and ny
%     D       nd x N   disturbance forecast, column k for stage k
%     x0      nx       current state
%     uPrev   nu       input applied in the stage before the horizon
%     uMin, uMax, duMin, duMax, uCost   nu x N   input bounds, input-change
%                                                bounds and input prices
%     yMin, yMax, wCost                 ny x N   soft output bounds and the
%                                                price of a unit violation
%     N       scalar   horizon (non-negative; truncated toward zero)
%     xInit, yInit, zInit, sInit   starting point, nVar, nEq, nIneq, nIneq
%                      entries; zInit and sInit strictly positive
%     tauInit, kappaInit   scalars, strictly positive
%     maxIter scalar   iteration limit, 0 <= maxIter < 2^31
%     tolEq, tolIneq, tolDual   tolerances of the equality, inequality and
%                      dual residuals; tolHom, tolTau those of the
%                      infeasibility test; tolGap that of the relative gap;
%                      finite (a negative one makes its test impossible)
%     eta     scalar   step-length factor in [0, 1], e.g. 0.99
%
%   Sizes: na = nx + nu, nVar = N*(nu + na + ny), nEq = N*na and
%   nIneq = N*(4*nu + 3*ny). Only the number of elements of each array is
%   checked, never its orientation.
%
%   Results (the final iterate in homogeneous form: divide by tau):
%     x      nVar x 1  stage-major; stage k holds u_k (nu), then the augmented
%                      state [x_{k+1}; u_k] (na), then w_k (ny)
%     y      nEq x 1   multipliers of the dynamics, na per stage
%     z, s   nIneq x 1 multipliers and slacks of the inequality rows, in the
%                      groups u <= uMax, -u <= -uMin, du <= duMax,
%                      -du <= -duMin, C*x - w <= yMax, -C*x - w <= -yMin,
%                      -w <= 0, each group stage by stage
%                      A row without a bound (an infinite bound) comes
%                      back with z = 0 and s = +Inf; its zInit and sInit
%                      are not used (anything but NaN).
%     tau, kappa       the homogeneous scalars
%     iter             iterations performed
%     status           1 optimal, -1 primal infeasible, -2 dual infeasible
%                      (unbounded), 0 iteration limit or undetermined
%     time             processor seconds spent in the call
%
%   Errors carry the identifiers quorvane:nargin, quorvane:nargout,
%   quorvane:badInput and quorvane:outOfMemory, and name the argument.
%
%   QUORVANEMPC also calls this MEX file with short argument lists of its
%   own, each led by a pair [tag, form] (never 30 inputs): compiled help for
%   its checks, its warm start and its unpacking. They are internal to the
%   front end and may change.
%
%   See also QUORVANEMPC, QUORVANESTATUSWORD.

% This file only carries the help text. The solver itself is the MEX file of
% the same name beside it, which takes precedence over this file.
error('quorvane:notBuilt', ['The quorvane MEX file was not found ahead of ' ...
      'this help file. Build it (buildQuorvane in MATLAB, buildQuorvaneOctave ' ...
      'or the CMake build in Octave) and put its folder first on the path.']);
end
