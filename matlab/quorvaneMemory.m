function [need, workspace, available] = quorvaneMemory(nx, nu, nd, ny, N)
%QUORVANEMEMORY  Memory a quorvane call takes, and the memory free for it.
%
%   [NEED, WORKSPACE] = QUORVANEMEMORY(NX, NU, ND, NY, N) estimates, in
%   bytes, what one call of quorvane (or quorvaneMpc) of these sizes holds at
%   once: WORKSPACE is the solver's own block, with na = nx + nu, about
%
%     N*(8*na^2 + 16*na*nu + 16*nu^2 + 8*na*ny + 168*na + 460*nu + 363*ny
%        + 176) + 48*na^2 + 40*na*nu + 8*na*nd + 24*na*ny + 128*na + 8*nu
%        + 24*ny + 160
%
%   (for 2 <= na <= 48 and (N+1)*na^2 > 2^19, where the Riccati stores keep
%   the lower triangle of each P_k: 4*na^2 and 172*na per stage, 60*na^2
%   and 132*na outside; without the 8*na*ny per stage there and wherever
%   N*na*ny > 2^18, for na*ny <= 2304 and ny <= 48, where the output blocks
%   are formed where they are used instead of stored;
%   0 for N = 0; the exact block is at most 2 KB larger), and NEED adds the starting point handed in and the
%   results handed back, 8*(nVar + nEq + 2*nIneq) bytes each with
%   nVar = N*(nu + na + ny), nEq = N*na, nIneq = N*(4*nu + 3*ny).
%
%   [NEED, WORKSPACE, AVAILABLE] = QUORVANEMEMORY(...) also gives the memory
%   available on this machine now, in bytes (MemAvailable of /proc/meminfo
%   on Linux, else what MEMORY reports), or NaN where neither says.
%
%   quorvaneMpc warns (quorvaneMpc:memory) before a call whose NEED exceeds
%   half of AVAILABLE: the call cannot be interrupted once it has started.
%
%   See also QUORVANEMPC, QUORVANE.

na = nx + nu;
if N > 0
  packed = na >= 2 && na <= 48 && (N + 1) * na^2 > 2^19;
  formed = na * ny <= 2304 && ny <= 48 && (packed || N * na * ny > 2^18);
  workspace = N * ((8 - 4 * packed) * na^2 + 16 * na * nu + 16 * nu^2 + ...
                   8 * (1 - formed) * na * ny + (168 + 4 * packed) * na + 460 * nu + ...
                   363 * ny + 176) + ...
              (48 + 12 * packed) * na^2 + 40 * na * nu + 8 * na * nd + 24 * na * ny + ...
              (128 + 4 * packed) * na + 8 * nu + 24 * ny + 160;
else
  workspace = 0;
end
need = workspace + 2 * 8 * N * ((nu + na + ny) + na + 2 * (4 * nu + 3 * ny));
if nargout > 2
  available = availableBytes();
end
end

function bytes = availableBytes()
% Never fails: NaN when the machine does not say.
bytes = NaN;
try
  fid = fopen('/proc/meminfo', 'r');
  if fid >= 0
    text = fread(fid, Inf, '*char')';
    fclose(fid);
    kb = regexp(text, 'MemAvailable:\s*(\d+)\s*kB', 'tokens', 'once');
    if ~isempty(kb)
      bytes = 1024 * str2double(kb{1});
      return;
    end
  end
  if exist('memory') == 2 || exist('memory') == 5   % MATLAB on Windows, Octave
    [~, sys] = memory();
    bytes = double(sys.PhysicalMemory.Available);
  end
catch
  bytes = NaN;
end
end
