// The round trip of a sent Tellwick request (NullRequest, through the object
// to its worker window and back) against a bare SendMessage to a window of
// another thread in the same process, sampled alternately in one run.
//   tellwick_request.exe   (under Wine: tests/kit/wine-run bench/bin/tellwick_request.exe)
#include <cstdio>

#include "bench_common.h"
#include "tellwick_bench.h"
#include "zel/testkit/install.h"

using namespace zel::bench;

namespace {

constexpr int RUNS = 5000;

}  // namespace

int wmain() {
  TellwickAPI* api = createTellwick(zel::testkit::productFolder() + L"\\Tellwick.dll");
  if (!api) {
    std::printf("Tellwick.dll cannot be loaded\n");
    return 1;
  }
  api->Initialize(5, 10, 2);

  BareWindow bare;

  PairedMedians m = pairedMediansMs(
      RUNS, [&] { api->NullRequest(1); }, [&] { bare.send(); });
  std::printf("NullRequest round trip  %.4f ms\n", m.a);
  std::printf("bare SendMessage        %.4f ms\n", m.b);
  std::printf("ratio                   %.2f (goal: at most 1.2)\n", m.a / m.b);

  api->Release();
  return 0;
}
