#!/bin/sh
# Runs the uploader named by KF_TIMED_UPLOADER with these arguments, its output
# going straight to the tool as without this script, and appends the wall-clock
# times of its start and of its end to the file named by KF_UPLOAD_TIMES: the
# uploader's own run, apart from the time the tool takes to see its lines.
date +%s.%N >>"$KF_UPLOAD_TIMES"
"$KF_TIMED_UPLOADER" "$@"
status=$?
date +%s.%N >>"$KF_UPLOAD_TIMES"
exit $status
