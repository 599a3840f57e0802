// movie.h — CDSMovie: the graph kind for a media file or URL, with export, chapters and metadata.
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph; the threads and
// the lock are those of the base class.
#pragma once

#include "graph/filtergraph.h"

class CDSMovie : public CDSFiltergraph {
 public:
  CDSMovie();
};
