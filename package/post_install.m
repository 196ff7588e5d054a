function post_install(desc)
% Run by pkg install. Moves bandtile.m (the help and the package's tests)
% beside the compiled bandtile: pkg install puts compiled files in a folder
% apart, and in one folder the oct-file is the one Octave calls, whatever
% the order of the package's folders on the path.
compiled = glob(fullfile(desc.archprefix, '*', 'bandtile.oct'));
if numel(compiled) ~= 1
  error('bandtile:install', 'expected one compiled bandtile under %s, found %d', ...
        desc.archprefix, numel(compiled));
end
[ok, msg] = movefile(fullfile(desc.dir, 'bandtile.m'), fileparts(compiled{1}));
if ~ok
  error('bandtile:install', 'cannot move bandtile.m beside the compiled function: %s', msg);
end
end
