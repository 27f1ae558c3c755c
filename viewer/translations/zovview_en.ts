<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>TForm1</name>
    <message>
        <source>zov v0.1 viewer</source>
        <translation>zov v0.1 viewer</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>&amp;Recent</source>
        <translation>&amp;Recent</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>Zoom &amp;in</source>
        <translation>Zoom &amp;in</translation>
    </message>
    <message>
        <source>Zoom &amp;out</source>
        <translation>Zoom &amp;out</translation>
    </message>
    <message>
        <source>&amp;Fit to window</source>
        <translation>&amp;Fit to window</translation>
    </message>
    <message>
        <source>&amp;Actual size (1:1)</source>
        <translation>&amp;Actual size (1:1)</translation>
    </message>
    <message>
        <source>Show the &amp;source (or hold Space)</source>
        <translation>Show the &amp;source (or hold Space)</translation>
    </message>
    <message>
        <source>S&amp;plit view: source and try</source>
        <translation>S&amp;plit view: source and try</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>trying</source>
        <translation>trying</translation>
    </message>
    <message>
        <source>%1 (reconstruction)</source>
        <translation>%1 (reconstruction)</translation>
    </message>
    <message>
        <source>[source]</source>
        <translation>[source]</translation>
    </message>
    <message>
        <source>[source | try]</source>
        <translation>[source | try]</translation>
    </message>
    <message>
        <source>[try]</source>
        <translation>[try]</translation>
    </message>
    <message>
        <source>%1 - zov viewer</source>
        <translation>%1 - zov viewer</translation>
    </message>
    <message>
        <source>zoom %1 (fit)</source>
        <translation>zoom %1 (fit)</translation>
    </message>
    <message>
        <source>zoom %1</source>
        <translation>zoom %1</translation>
    </message>
    <message>
        <source>no source :(</source>
        <translation>no source :(</translation>
    </message>
    <message>
        <source>zov v0.1 viewer: views and makes zov pictures, by the zovview developers.</source>
        <translation>zov v0.1 viewer: views and makes zov pictures, by the zovview developers.</translation>
    </message>
</context>
<context>
    <name>TZOVControlForm</name>
    <message>
        <source>%1 bytes, %2 bits per pixel, 1:%3, PSNR %4 dB</source>
        <translation>%1 bytes, %2 bits per pixel, 1:%3, PSNR %4 dB</translation>
    </message>
    <message>
        <source>, quality %1</source>
        <translation>, quality %1</translation>
    </message>
    <message>
        <source>zov control</source>
        <translation>zov control</translation>
    </message>
    <message>
        <source> яркость </source>
        <translation>luma</translation>
    </message>
    <message>
        <source> цвет </source>
        <translation>colour</translation>
    </message>
    <message>
        <source>попробовать</source>
        <translation>try</translation>
    </message>
    <message>
        <source>сохранить</source>
        <translation>save</translation>
    </message>
    <message>
        <source>size</source>
        <translation>size</translation>
    </message>
    <message>
        <source>result</source>
        <translation>result</translation>
    </message>
    <message>
        <source>BitsPerQ</source>
        <translation>BitsPerQ</translation>
    </message>
    <message>
        <source>авто</source>
        <translation>auto-try</translation>
    </message>
    <message>
        <source>Try by itself shortly after the sliders stop</source>
        <translation>Try by itself shortly after the sliders stop</translation>
    </message>
    <message>
        <source> способ </source>
        <translation>mode</translation>
    </message>
    <message>
        <source>промилле</source>
        <translation>per mille</translation>
    </message>
    <message>
        <source>качество</source>
        <translation>quality</translation>
    </message>
    <message>
        <source>размер</source>
        <translation>size</translation>
    </message>
    <message>
        <source>PSNR</source>
        <translation>PSNR</translation>
    </message>
    <message>
        <source> K</source>
        <translation> K</translation>
    </message>
    <message>
        <source> dB</source>
        <translation> dB</translation>
    </message>
    <message>
        <source> файл </source>
        <translation>file</translation>
    </message>
    <message>
        <source>From a try at other settings</source>
        <translation>From a try at other settings</translation>
    </message>
    <message>
        <source>zov control - </source>
        <translation>zov control - </translation>
    </message>
    <message>
        <source>no source :(</source>
        <translation>no source :(</translation>
    </message>
</context>
<context>
    <name>zovview</name>
    <message>
        <source>Out of memory</source>
        <translation>Out of memory</translation>
    </message>
</context>
</TS>
