// The stream-buffer graph's recordings: content and reference recordings taken from the sink,
// and the status thread that watches a reference recording's end.
#include "kinds/timeshift/stream_buffer_graph.h"

int CDSStreamBufferGraph::setupRecorder(const WCHAR* /*name*/) { return kSbeNoRecorder; }

int CDSStreamBufferGraph::startReferenceRecording(int /*startMs*/, int /*stopMs*/) { return kSbeNoRecorder; }

int CDSStreamBufferGraph::setSinkGraphRunning(const jint* /*args*/) { return 0; }

bool CDSStreamBufferGraph::pollRecordingStatus() { return false; }

int CDSStreamBufferGraph::toggleRecording() { return kSbeNoRecorder; }

int CDSStreamBufferGraph::streamBufferTransport(int /*code*/, jint* /*args*/) { return 0; }
