// movie_tags.cpp — CDSMovie's metadata and chapter readers: find the file the graph's source
// reads, choose the reader by its name, and hand what the reader found to the Java list.
//
// Runs on the calling Java thread with its JNIEnv; touches no graph state beyond looking the
// source filter up, so it takes no lock. Windows Media attributes come from the Windows Media
// reader's header interface; every other container is parsed here (tags/).
#include <wmsdk.h>
#include <zel_text.h>

#include <memory>
#include <string>
#include <vector>

#include "graph/debug.h"
#include "graph/media_kinds.h"
#include "kinds/movie/movie.h"
#include "kinds/movie/tags/tag_list_jni.h"
#include "kinds/movie/tags/tag_reader.h"

namespace {

using tags::TagReadResult;

// The file the source filter reads. The graph manager added the source under the movie path.
bool SourceFileOf(IGraphBuilder* graph, std::wstring* file) {
  if (graph == nullptr) return false;
  std::wstring sourceName = MoviePath();
  CComPtr<IBaseFilter> source;
  if (FAILED(graph->FindFilterByName(sourceName.c_str(), &source)) || source == nullptr) return false;
  CComQIPtr<IFileSourceFilter> loader(source);
  if (loader == nullptr) return false;
  LPOLESTR name = nullptr;
  if (FAILED(loader->GetCurFile(&name, nullptr)) || name == nullptr) return false;
  *file = name;
  CoTaskMemFree(name);
  return true;
}

// The chapter readers' trace lines are debug output.
void TraceToDebug(const std::string& line) { DebugLine(line.c_str()); }

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The metadata reader's only output: the Matroska segment base and the tag position, printed
// whatever the debug level. The parsers' other trace lines are not part of it.
void MetadataTrace(const std::string& line) {
  if (StartsWith(line, "cz ") || StartsWith(line, "tagPos ")) AlwaysPrint((line + "\n").c_str());
}

HRESULT ResultOf(const TagReadResult& read) {
  // A walk cut short still ran as far as the file let it.
  return read.status == tags::TagStatus::kNotFound ? E_FAIL : S_OK;
}

// Runs a parser over the file and appends what it found.
HRESULT ParseFile(const std::wstring& file, TagReadResult (*reader)(tags::ByteSource&, const tags::TagTrace&),
                  void (*trace)(const std::string&), tags::TagList* list) {
  std::unique_ptr<tags::FileSource> source = tags::FileSource::Open(file);
  if (source == nullptr) return E_FAIL;
  TagReadResult read = reader(*source, trace);
  list->insert(list->end(), read.items.begin(), read.items.end());
  return ResultOf(read);
}

// A string value of the header interface (WCHAR text and its terminator) as the UTF-16LE bytes
// the attribute formatter reads.
std::string Utf16LeStringValue(const std::vector<BYTE>& value) {
  size_t chars = value.size() / sizeof(WCHAR);
  std::wstring text(reinterpret_cast<const WCHAR*>(value.data()), chars);
  text = text.substr(0, text.find(L'\0'));
  std::u16string units = zel_platform::WideToUtf16(text);
  units.push_back(u'\0');
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// The file-level attributes, through the Windows Media reader's header interface.
HRESULT ReadWindowsMediaAttributes(const std::wstring& file, tags::TagList* list) {
  CComPtr<IWMSyncReader> reader;
  if (FAILED(WMCreateSyncReader(nullptr, 0, &reader)) || reader == nullptr) return E_FAIL;
  if (FAILED(reader->Open(file.c_str()))) return E_FAIL;
  CComQIPtr<IWMHeaderInfo> header(reader);
  WORD count = 0;
  if (header == nullptr || FAILED(header->GetAttributeCount(0, &count))) {
    reader->Close();
    return E_FAIL;
  }
  for (WORD i = 0; i < count; ++i) {
    WORD stream = 0, nameChars = 0, valueBytes = 0;
    WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
    // First the lengths, then the name and value into buffers of those sizes.
    if (FAILED(header->GetAttributeByIndex(i, &stream, nullptr, &nameChars, &type, nullptr, &valueBytes))) continue;
    std::vector<WCHAR> name(nameChars + 1u, L'\0');
    std::vector<BYTE> value(valueBytes);
    stream = 0;
    if (FAILED(header->GetAttributeByIndex(i, &stream, name.data(), &nameChars, &type,
                                           value.empty() ? nullptr : value.data(), &valueBytes))) {
      continue;
    }
    value.resize(valueBytes);
    std::wstring nameText(name.data());
    std::string valueText = type == WMT_TYPE_STRING ? Utf16LeStringValue(value)
                                                    : std::string(value.begin(), value.end());
    tags::AppendWmAttribute(list, zel_platform::WideToUtf16(nameText), static_cast<uint16_t>(type), valueText);
  }
  reader->Close();
  return S_OK;
}

}  // namespace

HRESULT CDSMovie::getMetaData(JNIEnv* env, jobject list) {
  std::wstring file;
  if (!SourceFileOf(graphBuilder, &file)) return E_FAIL;
  const WCHAR* path = file.c_str();
  tags::TagList items;
  HRESULT hr = S_OK;
  if (IsWindowsMediaFile(path)) {
    hr = ReadWindowsMediaAttributes(file, &items);
  } else if (IsMp3File(path)) {
    hr = ParseFile(file, tags::ReadId3v2Tags, MetadataTrace, &items);
  } else if (IsMp4File(path) || IsMovFile(path)) {
    hr = ParseFile(file, tags::ReadMp4Tags, MetadataTrace, &items);
  } else if (IsOggFile(path)) {
    hr = ParseFile(file, tags::ReadOggTags, MetadataTrace, &items);
  } else if (IsMatroskaFile(path)) {
    hr = ParseFile(file, tags::ReadMatroskaTags, MetadataTrace, &items);
  }
  tags::AddByteStringsToList(env, list, items);
  return hr;
}

HRESULT CDSMovie::getChapters(JNIEnv* env, jobject list) {
  std::wstring file;
  if (!SourceFileOf(graphBuilder, &file)) return E_FAIL;
  const WCHAR* path = file.c_str();
  tags::TagList items;
  HRESULT hr = S_OK;
  if (IsMp4File(path) || IsMovFile(path)) {
    hr = ParseFile(file, tags::ReadMp4Chapters, TraceToDebug, &items);
  } else if (IsMatroskaFile(path)) {
    hr = ParseFile(file, tags::ReadMatroskaChapters, TraceToDebug, &items);
  }
  tags::AddByteStringsToList(env, list, items);
  return hr;
}
