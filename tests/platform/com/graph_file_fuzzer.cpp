// libFuzzer entry: the compound-file reader on any bytes and, in what it reads, the graph
// stream parser on the "ActiveMovieGraph" stream; the bytes themselves also go to the graph
// stream parser. Whatever either reads must survive being written again and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "com/compound_file.h"
#include "dshow/graph_file.h"

namespace {

void GraphStream(const uint8_t* data, size_t size) {
  zel_platform::GraphFileDescription d;
  if (FAILED(zel_platform::ParseGraphStream(data, size, &d))) return;
  const std::vector<uint8_t> again = zel_platform::FormatGraphStream(d);
  zel_platform::GraphFileDescription e;
  if (FAILED(zel_platform::ParseGraphStream(again.data(), again.size(), &e)) ||
      e.filters.size() != d.filters.size() || e.connections.size() != d.connections.size()) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GraphStream(data, size);
  zel_platform::CompoundNode root;
  if (FAILED(zel_platform::ParseCompoundFile(data, size, &root))) return 0;
  if (const zel_platform::CompoundNode* graph = zel_platform::FindCompoundChild(root, u"ActiveMovieGraph");
      graph != nullptr && !graph->storage) {
    GraphStream(graph->data->data(), graph->data->size());
  }
  std::vector<uint8_t> rebuilt;
  zel_platform::CompoundNode back;
  // Names a damaged file may carry (empty, duplicate under the format's rule) cannot be written.
  if (SUCCEEDED(zel_platform::BuildCompoundFile(root, &rebuilt)) &&
      FAILED(zel_platform::ParseCompoundFile(rebuilt.data(), rebuilt.size(), &back))) {
    abort();
  }
  return 0;
}
