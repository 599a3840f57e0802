// dvd.h — CDSDvd: the graph kind for a DVD, with menus, titles and chapters.
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph; the threads and
// the lock are those of the base class.
#pragma once

#include "graph/filtergraph.h"

class CDSDvd : public CDSFiltergraph {
 public:
  CDSDvd();
};
