#include "kinds/movie/movie.h"

CDSMovie::CDSMovie() {
  kind = kGraphMovie;
  self = this;
}
