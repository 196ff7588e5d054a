function test_octave_package(tarball, version)
% Installs the Octave package TARBALL as a user would, with the package
% prefix, both package lists and the build folder inside one throw-away
% folder: pkg install, pkg load, the worked example, help, the package's own
% tests (test bandtile), pkg uninstall. Exits non-zero on the first failure.
root = tempname();
mkdir(root);
tmp = getenv('TMPDIR');
status = 1;
unwind_protect
  try
    setenv('TMPDIR', root);   % pkg install unpacks and builds in tempdir()
    pkg('prefix', fullfile(root, 'share'), fullfile(root, 'lib'));
    pkg('local_list', fullfile(root, 'local_packages'));
    pkg('global_list', fullfile(root, 'global_packages'));

    step('pkg install');
    pkg('install', tarball);
    list = pkg('list');
    assert(numel(list) == 1 && strcmp(list{1}.name, 'bandtile'), 'pkg list does not show bandtile alone');
    assert(strcmp(list{1}.version, version), 'installed version %s, not %s', list{1}.version, version);
    assert(strncmp(list{1}.dir, root, numel(root)), 'installed outside the prefix: %s', list{1}.dir);

    step('pkg load');
    assert(isempty(which('bandtile')), 'bandtile is on the path before pkg load');
    pkg('load', 'bandtile');
    % the oct-file and its help under the architecture-dependent prefix, the
    % package's description under the other
    check_installed_bandtile(fullfile(root, 'lib'), 'oct');
    assert(isfile(fullfile(fileparts(which('bandtile')), 'bandtile.m')), 'no help beside the oct-file');
    description = fullfile(list{1}.dir, 'packinfo', 'DESCRIPTION');
    assert(strncmp(description, fullfile(root, 'share'), numel(fullfile(root, 'share'))) && isfile(description), ...
           'no description under the prefix: %s', description);

    step('test bandtile');
    [passed, total] = test('bandtile', 'quiet', stdout);
    printf('test bandtile: %d passed, %d failed\n', passed, total - passed);
    assert(total > 0, 'the installed bandtile.m has no tests');
    assert(passed == total, 'the installed package fails its own tests');

    step('pkg uninstall');
    pkg('unload', 'bandtile');
    pkg('uninstall', 'bandtile');
    assert(isempty(pkg('list')), 'pkg list still shows a package');
    assert(isempty(which('bandtile')), 'bandtile is still on the path: %s', which('bandtile'));
    left = [glob(fullfile(root, 'share', 'bandtile*')); glob(fullfile(root, 'lib', 'bandtile*'))];
    assert(isempty(left), 'pkg uninstall left %s', strjoin(left', ', '));
    status = 0;
  catch err
    fprintf(stderr, 'package test failed: %s\n', err.message);
  end
unwind_protect_cleanup
  setenv('TMPDIR', tmp);
  confirm_recursive_rmdir(false, 'local');
  rmdir(root, 's');
end_unwind_protect
if status == 0
  printf('package test passed\n');
end
exit(status);
end

function step(name)
printf('-- %s\n', name);
end
