/*
 * Writes JSON piece by piece as the caller names each item, without building a tree. Each Add
 * method runs Prefix, its value and ItemDone in that order, and bComma carries the need for a
 * separator from one call to the next. Start and End calls must be paired by the caller, since no
 * nesting is recorded or checked.
 */
#include "kitbase/gen/ljsonwriter.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltextencoders.h"
#include "ljsonnumber.h"

template <class T>
LJSONWriterTemplate<T>::LJSONWriterTemplate(LStringLongTemplate<T>& target) : stringTarget(target), writer(target)
{
}

template <class T>
void LJSONWriterTemplate<T>::Prefix(const T* name)
{
    // StartObject(null), AddInt("a", 1), AddNull("b"), EndObject gives {"a":1,"b":null}: only b
    // finds bComma set.
    if (bComma)
        writer.AddChar(',');
    if (name)
        tplwprintf(writer, "\"%J\":", name);
}

template <class T>
void LJSONWriterTemplate<T>::ItemDone()
{
    bComma = true;
    writer.TerminateString();
}

template <class T>
void LJSONWriterTemplate<T>::AddBool(const T* name, bool value)
{
    Prefix(name);
    writer.Add(value ? "true" : "false");
    ItemDone();
}

template <class T>
void LJSONWriterTemplate<T>::AddDouble(const T* name, double value)
{
    char number[LJSON_NUMBER_MAXCHARS];
    // Converted before Prefix, so a refused number leaves neither a comma nor a name without a
    // value.
    if (!LJSONStreamNumberText(value, number)) {
        LDEBUGPF("Invalid number for \"%s\".", name ? name : "");
        return;
    }
    Prefix(name);
    writer.Add(number);
    ItemDone();
}

template <class T>
void LJSONWriterTemplate<T>::AddInt(const T* name, int64_t value)
{
    Prefix(name);
    tplwprintf(writer, "%lld", (long long)value);
    ItemDone();
}

template <class T>
void LJSONWriterTemplate<T>::AddUInt(const T* name, uint64_t value)
{
    Prefix(name);
    tplwprintf(writer, "%llu", (unsigned long long)value);
    ItemDone();
}

template <class T>
void LJSONWriterTemplate<T>::AddNull(const T* name)
{
    Prefix(name);
    writer.Add("null");
    ItemDone();
}

template <class T>
void LJSONWriterTemplate<T>::AddString(const T* name, const T* text)
{
    Prefix(name);
    writer.AddChar('"');
    LJSONEscapeStringToWriter(writer, text ? text : "");
    writer.AddChar('"');
    ItemDone();
}

template <class T>
void LJSONWriterTemplate<T>::Open(const T* name, T c)
{
    Prefix(name);
    writer.AddChar(c);
    // The first item inside the new container takes no comma.
    bComma = false;
    writer.TerminateString();
}

template <class T>
void LJSONWriterTemplate<T>::StartObject(const T* name)
{
    Open(name, '{');
}

template <class T>
void LJSONWriterTemplate<T>::StartArray(const T* name)
{
    Open(name, '[');
}

template <class T>
void LJSONWriterTemplate<T>::Close(T c)
{
    writer.AddChar(c);
    // The closed container is itself a finished item of its parent, so one flag is enough at any
    // depth.
    ItemDone();
}

template <class T>
void LJSONWriterTemplate<T>::EndObject()
{
    Close('}');
}

template <class T>
void LJSONWriterTemplate<T>::EndArray()
{
    Close(']');
}

template class LJSONWriterTemplate<char>;
