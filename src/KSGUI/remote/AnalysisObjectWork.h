// The working copies of the reference and fit profiles the analysis object
// commands refresh and change; the beam data commands read them too.
#pragma once

#include "ks_records.h"

namespace Remote {

ProfileSpec& RefProfileWork();
ProfileSpec& FitProfileWork();

}  // namespace Remote
