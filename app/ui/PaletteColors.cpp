/*
 * Hands the four palette colours to QML, each getter returning the matching Palette colour
 * unchanged.
 */
#include "app/ui/PaletteColors.h"

#include "core/Palette.h"

PaletteColors::PaletteColors(QObject *parent)
    : QObject(parent)
{
}

QColor PaletteColors::indigo() { return Palette::indigo(); }
QColor PaletteColors::violet() { return Palette::violet(); }
QColor PaletteColors::rose() { return Palette::rose(); }
QColor PaletteColors::emerald() { return Palette::emerald(); }
