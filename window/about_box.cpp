/*
 * Builds the whole About box in its constructor: the widgets are children of the dialog, which
 * deletes them with itself, nested layouts place them, and OK closes it through accept().
 */
#include "window/about_box.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialog_template.h"
#include "resources/icon/program_icon.h"
#include "window/template_text.h"

namespace wren {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(TemplateText(kAboutCaption));
    setWindowIcon(ProgramIcon());

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(ProgramIcon().pixmap(48, 48));
    auto* version = new QLabel(TemplateText(kAboutVersion), this);
    version->setObjectName(QStringLiteral("version"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addSpacing(12);
    row->addWidget(version, 1, Qt::AlignVCenter);
    // Constructed on the dialog, so it becomes the dialog's layout and layout() below is not null;
    // addLayout gives the parentless row its owner.
    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(buttons);
    // Keeps the dialog at its layout's size hint: a longer version text widens it, and the user
    // cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
}

}  // namespace wren
