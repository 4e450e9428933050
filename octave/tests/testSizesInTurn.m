function testSizesInTurn()
% quorvaneMpc keeps index arrays and the all-ones cold start per sizes from
% one call to the next (so does its warm start). Calls of other sizes in
% between, and back again, must give what the first call of those sizes
% gives: each result of the sequence against the same call right after
% clearing the function, cold and warm-started.
shapes = [ % nx nu nd ny N
  3, 2, 2, 2, 6
  3, 2, 1, 2, 6        % only nd differs from the one before
  3, 2, 1, 2, 7        % only N differs from the one before
  2, 1, 1, 1, 5        % one input and one output: u, w and lambda's rows are vectors
  2, 3, 2, 2, 1        % one stage: columns
  3, 2, 2, 2, 6];      % the first again
n = rows(shapes);
calls = cell(n, 1);
inTurn = cell(n, 2);
for i = 1:n
  d = num2cell(shapes(i, :));
  p = qvRandomProblem(40 + i, d{:});
  [model, opts] = qvOptions(p);
  calls{i} = {model, p.D, p.x0, p.uPrev, opts};
  [inTurn{i, :}] = coldAndWarm(calls{i});
end
for i = 1:n
  clear quorvaneMpc
  [cold, warm] = coldAndWarm(calls{i});
  what = sprintf('sizes %s (call %d)', mat2str(shapes(i, :)), i);
  qvAssert(strcmp(cold.statusText, 'optimal') && warm.warmStarted, '%s: %s, warmStarted %d', ...
           what, cold.statusText, warm.warmStarted);
  qvAssert(isequal(inTurn{i, 1}, cold), '%s: the cold solve differs from a first call', what);
  % Every plan and shadow price has its documented shape.
  [nx, nu, ny, N] = deal(shapes(i, 1), shapes(i, 2), shapes(i, 4), shapes(i, 5));
  got = [size(cold.u); size(cold.x); size(cold.y); size(cold.w); ...
         cell2mat(cellfun(@size, struct2cell(cold.lambda), 'UniformOutput', false))];
  want = [nu, N; nx, N; ny, N; ny, N; nx, N; repmat([nu, N], 4, 1); ny, N; ny, N];
  qvAssert(isequal(got, want) && isequal(fieldnames(cold.lambda), ...
           {'dynamics'; 'uMin'; 'uMax'; 'duMin'; 'duMax'; 'yMin'; 'yMax'}), ...
           '%s: the results are not nx, nu, ny x N', what);
  qvAssert(isequal(inTurn{i, 2}, warm), '%s: the warm solve differs from a first call', what);
end
end

function [cold, warm] = coldAndWarm(args)
% Both solves without their timings.
cold = quorvaneMpc(args{:});
warm = quorvaneMpc(args{:}, 'warmStart', cold);
cold = rmfield(cold, {'time', 'wallTime'});
warm = rmfield(warm, {'time', 'wallTime'});
end
