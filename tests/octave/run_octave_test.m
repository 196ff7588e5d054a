function run_octave_test(file)
% Runs the %!test blocks of one test file, prints the counts and exits with
% a non-zero status when a block fails or none ran.
[passed, total] = test(file, 'quiet', stdout);
[~, name] = fileparts(file);
printf('%s: %d passed, %d failed\n', name, passed, total - passed);
exit(double(passed ~= total || total == 0));
end
