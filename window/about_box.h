#pragma once
// The About box: caption "About wren", the program icon, the version line and an OK button.
#include <QDialog>

namespace wren {

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace wren
