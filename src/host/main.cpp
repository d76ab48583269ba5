#include "app/AppLibrary.h"

int main(int argc, char** argv)
{
    return orv::runApp(argc, argv);
}
