#include "app/HalveryApp.h"

int main(int argc, char **argv)
{
    HalveryApp app(argc, argv);
    return app.run();
}
