// graph_factory.h — creates the graph object of a GraphKind.
#pragma once

class CDSFiltergraph;

// The new object of that kind, or null for a kind outside the table or without memory.
CDSFiltergraph* CreateGraphOfKind(int kind);
