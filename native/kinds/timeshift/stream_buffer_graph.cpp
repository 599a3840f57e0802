#include "kinds/timeshift/stream_buffer_graph.h"

const WCHAR kStreamBufferKey[] = L"SOFTWARE\\Tavrino\\zel\\StreamBuffer";

std::mutex sbeGlobalsLock;
CBDASourceChain* sbeTunerChain = nullptr;
IBaseFilter* sbeVideoDecoder = nullptr;
IBaseFilter* sbeAudioDecoder = nullptr;
WCHAR recordingName[260] = {};

int SetupStreamBufferEnvironment(const WCHAR* /*directory*/, int /*backingFiles*/, int /*durationSeconds*/) {
  return 0;
}

CDSStreamBufferGraph::CDSStreamBufferGraph() {
  kind = kGraphStreamBuffer;
  self = this;
}

CDSStreamBufferGraph::~CDSStreamBufferGraph() {}

HRESULT CDSStreamBufferGraph::buildGraph(int /*renderFlags*/, const WCHAR* /*videoDecoder*/,
                                         const WCHAR* /*audioDecoder*/) {
  return E_NOTIMPL;
}
HRESULT CDSStreamBufferGraph::setupDeviceSource(const WCHAR* /*path*/, int /*dvFlags*/) { return E_NOTIMPL; }
HRESULT CDSStreamBufferGraph::setupCameraSource(const WCHAR* /*videoPath*/, const WCHAR* /*audioPath*/,
                                                int /*dvFlags*/) {
  return E_NOTIMPL;
}
HRESULT CDSStreamBufferGraph::setupTunerSource(int /*networkType*/) { return E_NOTIMPL; }
HRESULT CDSStreamBufferGraph::setupFileSource(const WCHAR* /*path*/) { return E_NOTIMPL; }
int CDSStreamBufferGraph::lockProfile() { return kSbeProfileNotLocked; }
HRESULT CDSStreamBufferGraph::connectDecoders() { return E_NOTIMPL; }

void CDSStreamBufferGraph::closeSubclassInstance() {}
bool CDSStreamBufferGraph::getMovieInfo(jlong* info, jsize length) { return CDSFiltergraph::getMovieInfo(info, length); }
int CDSStreamBufferGraph::getTime() { return CDSFiltergraph::getTime(); }
void CDSStreamBufferGraph::setTime(int ms) { CDSFiltergraph::setTime(ms); }
INT_PTR CDSStreamBufferGraph::getNativeDevicePointer(int which) { return CDSFiltergraph::getNativeDevicePointer(which); }
