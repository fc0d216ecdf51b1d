#pragma once

#include <QString>

class LocalService;

// Creates the demo accounts ("demo" microblog, "plain"), the demo tree with a
// recycle bin, and the public catalogue; does nothing when "demo" exists.
bool seedDemoData(LocalService& service, QString* error);
