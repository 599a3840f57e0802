// movie.h — CDSMovie: the graph kind for a media file or URL, with export, chapters and metadata.
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph; the threads and
// the lock are those of the base class.
#pragma once

#include "graph/filtergraph.h"

class CDSMovie : public CDSFiltergraph {
 public:
  CDSMovie();

  // Read by the event thread at the end of the file, without a lock.
  bool isPlaySelection() override { return playSelection; }
  int selectionStartMs() override { return playSelection ? selectionStart : 0; }
  bool isRecue() override { return recue; }

 protected:
  int selectionStart = 0;
  int selectionEnd = 0;
  bool playSelection = false;
  bool recue = true;
};
