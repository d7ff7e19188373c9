// Stands in for the fault-injection tests on systems other than Linux: those
// run the program as another user (setpriv), in mount namespaces of their
// own (a read-only bind mount, a small tmpfs), and kill it with signals. They
// are reported here as skipped, with the reason, rather than left out unseen.
// The all-or-nothing tests of the output set, the file-set writer's injected
// faults (file_set_test.cpp) and the command-line tests run on every system.
#include <gtest/gtest.h>

namespace {

TEST(Faults, InjectedIntoWholeRuns) {
  GTEST_SKIP() << "fault injection needs Linux: setpriv, mount namespaces, tmpfs and signals";
}

}  // namespace
