function result = closedLoopHeating(pngFile, days)
%CLOSEDLOOPHEATING  Economic MPC of a heat pump heating a house, in closed loop.
%
%   CLOSEDLOOPHEATING simulates two days of a house heated by a heat pump that
%   buys electricity at a price changing every hour. Every 15 minutes the
%   controller plans the next 24 hours with quorvaneMpc, warm-started from its
%   previous plan, and applies the first step of the plan. The plant follows
%   the same model as the controller but sees the actual weather, which
%   differs from the forecast. One line per step shows the price, the power,
%   the room temperature, the solve time, the iterations and the status.
%
%   CLOSEDLOOPHEATING(PNGFILE) also saves a plot of prices, power, room
%   temperature and comfort band to PNGFILE; CLOSEDLOOPHEATING(PNGFILE, DAYS)
%   simulates DAYS days. RESULT holds the simulated trajectories.
%
%   The model, with T the room air and M the building mass (deg C), P the
%   electric power of the heat pump (kW) and a coefficient of performance 3:
%
%     Ca dT/dt = (M - T)/Ram + (Tout - T)/Rao + 3 P + Qsun
%     Cm dM/dt = (T - M)/Ram + (Tout - M)/Rmo
%
%   discretised exactly for 15-minute steps. The comfort band, 20 to 22 deg C
%   from 7:00 to 22:00 and 17 to 24 at night, is a soft bound: each degree-hour
%   outside it costs 8 (in the price's currency), far more than the energy
%   that would avoid it, so the controller leaves the band only where the
%   heat pump cannot keep up.
%
%   Needs the quorvane MEX file and the folder matlab/ of quorvane on the path;
%   in Octave the plot uses the gnuplot toolkit and works without a display.
%
%   See also QUORVANEMPC.

if nargin < 1
  pngFile = '';
end
if nargin < 2
  days = 2;
end

% ---- plant and model ------------------------------------------------------
dt = 0.25;                                  % hours per step
Ca = 2.0;  Cm = 15.0;                       % kWh/K
Ram = 0.5; Rao = 8.0; Rmo = 8.0;            % K/kW
Ac = [-(1 / Ram + 1 / Rao) / Ca, 1 / (Ram * Ca);
      1 / (Ram * Cm), -(1 / Ram + 1 / Rmo) / Cm];
Bc = [3 / Ca; 0];                           % electric power -> heat
Ec = [1 / (Rao * Ca), 1 / Ca;               % outdoor temperature, sun (kW)
      1 / (Rmo * Cm), 0];
n = size(Ac, 1);
Z = expm([Ac, Bc, Ec; zeros(3, n + 3)] * dt);   % zero-order hold
model.A = Z(1:n, 1:n);
model.B = Z(1:n, n + 1);
model.E = Z(1:n, n + 2:n + 3);
model.C = [1, 0];                           % the room temperature is controlled

% ---- prices, weather and comfort over the whole run plus one horizon --------
N = round(24 / dt);                         % plan 24 hours ahead
steps = round(days * 24 / dt);
total = steps + N;
hours = (0:total - 1) * dt;
hod = mod(hours, 24);                       % hour of the day
day = floor(hours / 24);
price = 0.18 + 0.14 * (hod >= 7 & hod < 10) + 0.20 * (hod >= 17 & hod < 21) ...
        - 0.08 * (hod < 5) + 0.03 * sin(2 * pi * (day + 1) .* hod / 24);
price = price(floor(hours) / dt + 1);       % hourly prices, constant within the hour
tOut = -2 + 4 * sin(2 * pi * (hod - 9) / 24) - 2 * (day == 1);
sun = max(0, 1.5 * sin(pi * (hod - 8) / 9)) .* (hod >= 8 & hod <= 17);
forecast = [tOut; sun];
randn('state', 1);                          % the same weather error on every run
actual = forecast + [cumsum(0.08 * randn(1, total)); zeros(1, total)];
actual(2, :) = sun .* (1 + 0.3 * sin(2 * pi * hours / 5));
occupied = hod >= 7 & hod < 22;
yMin = 17 + 3 * occupied;
yMax = 24 - 2 * occupied;

% ---- closed loop --------------------------------------------------------
x = [19; 19];                               % room and mass temperature
u = 0;                                      % power applied before the start
opts = struct('uMin', 0, 'uMax', 3, 'duMin', -1.5, 'duMax', 1.5, 'wCost', 8 * dt);
sim = struct('P', zeros(1, steps), 'T', zeros(1, steps + 1), 'time', zeros(1, steps), ...
             'iter', zeros(1, steps), 'coldIter', zeros(1, steps), 'cost', 0, 'comfort', 0);
sim.T(1) = model.C * x;
sol = [];
fprintf('  step   hour  price   power   room   band         solve    iter  status\n');
for k = 1:steps
  window = k:k + N - 1;
  opts.uCost = price(window) * dt;          % cost of one kW over one step
  opts.yMin = yMin(window);
  opts.yMax = yMax(window);
  if isempty(sol)
    sol = quorvaneMpc(model, forecast(:, window), x, u, opts);
  else
    sol = quorvaneMpc(model, forecast(:, window), x, u, opts, 'warmStart', sol);
  end
  cold = quorvaneMpc(model, forecast(:, window), x, u, opts);   % for comparison only
  if ~strcmp(sol.statusText, 'optimal')
    warning('closedLoopHeating:solve', 'step %d: %s', k, sol.statusText);
  end
  if all(isfinite(sol.u(:, 1)))
    u = min(max(sol.u(:, 1), 0), 3);        % apply the first planned step
  end                                       % (no plan: keep the power as it is)
  x = model.A * x + model.B * u + model.E * actual(:, k);
  sim.P(k) = u;
  sim.T(k + 1) = model.C * x;
  sim.time(k) = sol.time;
  sim.iter(k) = sol.iter;
  sim.coldIter(k) = cold.iter;
  sim.cost = sim.cost + price(k) * u * dt;
  sim.comfort = sim.comfort + dt * max([0, sim.T(k + 1) - yMax(k + 1), yMin(k + 1) - sim.T(k + 1)]);
  fprintf('%6d %6.2f %6.3f %7.3f %6.2f   [%4.1f %4.1f] %7.2f ms %4d  %s\n', k, hours(k), ...
          price(k), u, sim.T(k + 1), yMin(k + 1), yMax(k + 1), 1e3 * sol.time, sol.iter, ...
          sol.statusText);
end
fprintf(['%d steps: energy cost %.2f, %.2f degree-hours outside the band; iterations ' ...
         'per solve %.1f warm-started (%.1f from a cold start); solve time %.2f ms mean, ' ...
         '%.2f ms max\n'], steps, sim.cost, sim.comfort, mean(sim.iter), mean(sim.coldIter), ...
        1e3 * mean(sim.time), 1e3 * max(sim.time));

result = sim;
result.hours = hours(1:steps + 1);
result.price = price(1:steps);
result.yMin = yMin(1:steps + 1);
result.yMax = yMax(1:steps + 1);
result.tOut = actual(1, 1:steps + 1);

% ---- plot ---------------------------------------------------------------
if ~isempty(pngFile)
  if exist('OCTAVE_VERSION', 'builtin')
    % gnuplot draws without a display; Octave's note that it prefers qt is
    % beside the point for a figure that is only printed.
    quiet = warning('off', 'Octave:gnuplot-graphics');
    h = figure('visible', 'off', '__graphics_toolkit__', 'gnuplot');
    warning(quiet);
  else
    h = figure('visible', 'off');
  end
  set(h, 'paperunits', 'inches', 'paperposition', [0, 0, 9, 8]);
  t = result.hours;
  ts = t(1:steps);
  ax = zeros(1, 4);
  ax(1) = subplot(4, 1, 1);
  stairs(ts, result.price, 'k');
  ylabel('price per kWh');
  title(sprintf(['Economic MPC of a heat pump: 24-hour horizon, replanned every ' ...
                 '15 minutes (energy cost %.2f)'], sim.cost));
  xlim([0, t(end)]);
  grid on;
  ax(2) = subplot(4, 1, 2);
  stairs(ts, result.P, 'b');
  hold on;
  plot(t([1, end]), [3, 3], 'k--', t([1, end]), [0, 0], 'k--');
  ylabel('heat pump (kW)');
  xlim([0, t(end)]);
  ylim([-0.2, 3.4]);
  grid on;
  ax(3) = subplot(4, 1, 3);
  plot(t, result.T, 'r', t, result.yMin, 'k--', t, result.yMax, 'k--');
  ylabel('room (C)');
  xlim([0, t(end)]);
  ylim([13, 25]);
  legend('room temperature', 'comfort band (soft)', 'location', 'south', ...
         'orientation', 'horizontal');
  grid on;
  ax(4) = subplot(4, 1, 4);
  plot(t, forecast(1, 1:steps + 1), 'k--', t, result.tOut, 'g');
  ylabel('outdoor (C)');
  xlabel('time (hours)');
  xlim([0, t(end)]);
  ylim([min(result.tOut) - 5, max(forecast(1, :)) + 1]);
  legend('forecast', 'actual', 'location', 'south', 'orientation', 'horizontal');
  grid on;
  set(ax, 'xtick', 0:6:t(end));
  print(h, pngFile, '-dpng', '-r100');
  close(h);
  fprintf('plot written to %s\n', pngFile);
end
end
