function post_install(desc)
% Run by pkg install. Moves bandtile.m (the help and the package's tests)
% and bandtimes.m (its help) beside the compiled functions: pkg install puts
% compiled files in a folder apart, and in one folder the oct-file is the
% one Octave calls, whatever the order of the package's folders on the path.
for name = {'bandtile', 'bandtimes'}
  compiled = glob(fullfile(desc.archprefix, '*', [name{1}, '.oct']));
  if numel(compiled) ~= 1
    error('bandtile:install', 'expected one compiled %s under %s, found %d', ...
          name{1}, desc.archprefix, numel(compiled));
  end
  [ok, msg] = movefile(fullfile(desc.dir, [name{1}, '.m']), fileparts(compiled{1}));
  if ~ok
    error('bandtile:install', 'cannot move %s.m beside the compiled function: %s', name{1}, msg);
  end
end
end
