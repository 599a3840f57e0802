// movie.h — CDSMovie: the graph kind for a media file or URL, with export, stream formats,
// source swap, chapters and metadata.
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph. Built by
// DSMovie.setupDSMovie (under the Java object's monitor), started by startDS (this kind gets
// the event thread), which reads playSelection, selectionStart and recue at the end of the
// file without a lock. The process-wide movie path names the file most recently built by any
// media-file graph; it is written without a lock.
#pragma once

#include "graph/filtergraph.h"

class CDSMovie : public CDSFiltergraph {
 public:
  CDSMovie();

  int buildMovieGraph(const WCHAR* path, int flags);
  int frameIntervalMs();
  void setSelection(int start, int end) {
    selectionStart = start;
    selectionEnd = end;
  }
  HRESULT setPlaySelection(bool on);
  void setRecue(bool on) { recue = on; }

  int play(float rate) override;
  bool getMovieInfo(jlong* info, jsize length) override;
  void closeSubclassInstance() override;
  int frameIntervalMsOfSource() override { return frameIntervalMs(); }

  // The file's tags and its chapter list, added to a java.util.List as strings (movie_tags.cpp).
  // S_OK when a reader ran to its end, E_FAIL when the source or the structure it needs is
  // missing; either way what was found before stays in the list.
  HRESULT getMetaData(JNIEnv* env, jobject list);
  HRESULT getChapters(JNIEnv* env, jobject list);

  // Export (movie_export.cpp). The graph is stopped, the chain built and run: 0 started; -1
  // (file chain) or -106 (Windows Media) when the chain failed, the playback graph then
  // restored. Runs on a Java thread without the monitor; the event thread ends the export.
  int exportWithEncoders(const WCHAR* path, const WCHAR* videoEncoder, bool showPages, const WCHAR* audioEncoder,
                         int audioFormatIndex);
  int exportToWindowsMedia(const WCHAR* path, const WCHAR* profileText, bool showPages);
  // Ends a running export and restores the playback graph, paused at 0: the restore's result;
  // 0 when no export runs (or its end was claimed by completion already).
  HRESULT cancelExport();

  // The stream formats of the source in the getMovieInfo array and the source swap
  // (movie_streams.cpp). info holds `length` elements; positions beyond it are not written.
  HRESULT getStreamFormatCodes(jlong* info, jsize length);
  int setMovieFile(const WCHAR* path);
  int setWindowsMediaFile(const WCHAR* path);

  bool isPlaySelection() override { return playSelection; }
  int selectionStartMs() override { return playSelection ? selectionStart : 0; }
  bool isRecue() override { return recue; }

 protected:
  // Runs a built export chain: on the reference clock (clocked: a pause ends it) or not, with
  // the clock taken away when unclocked. False when the graph would not run (the playback
  // graph is then back).
  bool runExport(bool clocked, bool unclocked);
  // The running export was started on the reference clock: a pause ends it. Written by the
  // export operations and by the Java thread that pauses or cancels.
  bool clockedExport = false;
  int selectionStart = 0;
  int selectionEnd = 0;
  bool playSelection = false;
  bool recue = true;
};

// The path of the media file most recently built or swapped, whichever graph built it.
const WCHAR* MoviePath();
void SetMoviePath(const WCHAR* path);
