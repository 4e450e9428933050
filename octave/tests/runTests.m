function code = runTests(varargin)
% Runs every Octave test of quorvane (or those named) and returns the number
% of failures, printing one line per test.
here = fileparts(mfilename('fullpath'));
if nargin > 0
  names = varargin;
else
  files = dir(fullfile(here, 'test*.m'));
  names = sort(regexprep({files.name}, '\.m$', ''));
end
code = 0;
for i = 1:numel(names)
  try
    feval(names{i});
    printf('PASS %s\n', names{i});
  catch err
    code = code + 1;
    printf('FAIL %s: %s\n', names{i}, err.message);
    for s = err.stack(:)'
      printf('     at %s line %d\n', s.name, s.line);
    end
  end
end
end
