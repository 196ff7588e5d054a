function post_install(desc)
% Run by pkg install. Moves the help text beside the compiled bandtile:
% help reads a MEX function's help from the .m file of the same name in its
% own folder, and pkg install puts compiled files in a folder apart.
compiled = glob(fullfile(desc.archprefix, '*', ['bandtile.' mexext()]));
if numel(compiled) ~= 1
  error('bandtile:install', 'expected one compiled bandtile under %s, found %d', ...
        desc.archprefix, numel(compiled));
end
[ok, msg] = movefile(fullfile(desc.dir, 'bandtile.m'), fileparts(compiled{1}));
if ~ok
  error('bandtile:install', 'cannot move bandtile.m beside the compiled function: %s', msg);
end
end
