# The CMake settings of a unity build, for the steps that build the project from scratch.
#
# Nearly every source includes the JSON library's header, and parsing it and instantiating its
# templates is most of each file's compile time. Compiled in batches of 16 files, the build takes
# less than half the processor time (the test command's longest part on a 2-core machine). A
# developer's own build stays one file per compile, so a change recompiles one file, not a batch.
#
# Files in one batch share a scope: two helpers of the same name in the anonymous namespaces of
# two test files of one folder clash here and have to be named apart. Files that include X11's
# headers, whose macros clash with our names, and files with compile options of their own are
# compiled on their own.
UNITY_BUILD=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16)
