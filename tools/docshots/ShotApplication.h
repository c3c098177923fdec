// The application object of a screenshot tool: offscreen unless the caller chose a
// platform, C numbers and the program's own look and input guards, as the program itself runs.
#pragma once

#include "app/Startup.h"
#include "support/OffscreenApplication.h"

namespace Tervane3::Shot {

class ShotApplication : public Test::OffscreenApplication
{
public:
    ShotApplication(int& argc, char** argv)
        : OffscreenApplication(argc, argv)
    {
        prepareUserInterface(application());
    }
};

} // namespace Tervane3::Shot
