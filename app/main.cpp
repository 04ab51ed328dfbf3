#include "app/HalveryApp.h"
#include "platform/WebRendering.h"

int main(int argc, char **argv)
{
    platform::prepareWebRendering();
    HalveryApp app(argc, argv);
    return app.run();
}
