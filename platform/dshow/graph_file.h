// graph_file.h — the text the graph manager keeps in a graph file's "ActiveMovieGraph" stream,
// as values: parsing it and writing it. No COM objects are made here (filter_graph_persist.cpp
// builds the graph from a description and describes a graph).
//
// The stream is UTF-16LE text:
//   0003\r\n
//   FILTERS\r\n
//   0001 "name" {CLSID} [SOURCE "file"] [SINK "file"] 0000000012 <12 bytes of the filter's data>\r\n
//   ...
//   CONNECTIONS\r\n
//   0001 "out pin" 0002 "in pin" 0x00000000 {major} {subtype} 1 0 0000000000 {format} 0000000088 <88 bytes>\r\n
//   ...
//   CLOCK 1 0002\r\n      (a filter's clock; "CLOCK 1 0000" none, "CLOCK 1 {CLSID}" a clock
//                          object of that class; no CLOCK line: the graph chooses)
//   END\r\n
// A byte count is followed by one space and then that many raw bytes, padded with a zero byte
// to a whole UTF-16 unit. Names are quoted and cannot hold a quote (one written is saved as an
// apostrophe). Every count, number and length is checked against what is left of the stream.
//
// Pure functions over values: any thread, no shared state.
#pragma once

#include <windows.h>
#include <vfwmsgs.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zel_platform {

struct GraphFileFilter {
  uint32_t id = 0;
  std::wstring name;
  CLSID clsid{};
  bool hasSource = false;
  std::wstring source;  // the file of its IFileSourceFilter
  bool hasSink = false;
  std::wstring sink;    // the file of its IFileSinkFilter
  std::vector<uint8_t> data;  // what its IPersistStream saved
};

struct GraphFileConnection {
  uint32_t from = 0;
  std::wstring fromPin;
  uint32_t to = 0;
  std::wstring toPin;
  GUID majortype{};
  GUID subtype{};
  bool fixedSizeSamples = false;
  bool temporalCompression = false;
  uint32_t sampleSize = 0;
  GUID formattype{};
  std::vector<uint8_t> format;
};

struct GraphFileClock {
  enum Kind { kGraphChooses, kNone, kFilter, kClass } kind = kGraphChooses;
  uint32_t filter = 0;
  CLSID clsid{};
};

struct GraphFileDescription {
  std::vector<GraphFileFilter> filters;
  std::vector<GraphFileConnection> connections;
  GraphFileClock clock;
};

// Parses the stream's bytes. S_OK, or VFW_E_INVALID_FILE_FORMAT with *out unspecified.
HRESULT ParseGraphStream(const uint8_t* data, size_t size, GraphFileDescription* out);

// The stream's bytes for a description.
std::vector<uint8_t> FormatGraphStream(const GraphFileDescription& description);

}  // namespace zel_platform
