#pragma once
// The product's icon: drawn as SVG in the source tree, exported at the theme's sizes at build time
// and carried by the host, which installs it into the user's hicolor icon theme.
#include <QIcon>
#include <QString>

namespace norvanta::host {

// The icon's theme name (the application identifier), as desktop entries name it.
QString productIconName();

// Every exported size, for the windows and the task switcher.
QIcon productIcon();

// Writes <data home>/icons/hicolor/<size>x<size>/apps/<name>.png and scalable/apps/<name>.svg
// where they are missing or differ; a failure is reported on standard error and start-up goes on.
void installProductIcons();

}  // namespace norvanta::host
