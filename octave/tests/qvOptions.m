function [model, opts] = qvOptions(p)
% Problem P as the model struct and the options struct of quorvaneMpc.
model = struct('A', p.A, 'B', p.B, 'E', p.E, 'C', p.C);
opts = struct('uMin', p.uMin, 'uMax', p.uMax, 'duMin', p.duMin, 'duMax', p.duMax, ...
              'yMin', p.yMin, 'yMax', p.yMax, 'uCost', p.uCost, 'wCost', p.wCost, 'N', p.N);
end
