package de.tavrino.zel.testing;

import java.awt.Component;
import java.awt.EventQueue;
import java.awt.Frame;
import java.awt.Point;
import java.awt.Rectangle;
import java.awt.Robot;
import java.awt.Toolkit;
import java.awt.image.BufferedImage;

/**
 * A component in a real AWT frame on the X server, as a desktop application shows its
 * video, and what a person sees of it: the frame made, shown and resized on the event
 * thread, and the screen's pixels where the component is, read with java.awt.Robot.
 */
public final class DesktopScenarios {
    private DesktopScenarios() {}

    /** A frame at (x, y) holding only component, sized width x height, shown. */
    public static Frame show(Component component, int x, int y, int width, int height) throws Exception {
        final Frame[] made = new Frame[1];
        EventQueue.invokeAndWait(() -> {
            Frame frame = new Frame("zel desktop test");
            frame.setUndecorated(true);
            frame.setLayout(null);
            frame.setBounds(x, y, width, height);
            component.setBounds(0, 0, width, height);
            frame.add(component);
            frame.setVisible(true);
            made[0] = frame;
        });
        settle();
        return made[0];
    }

    /** Resizes the frame and its component. */
    public static void resize(Frame frame, Component component, int width, int height) throws Exception {
        EventQueue.invokeAndWait(() -> {
            frame.setSize(width, height);
            component.setBounds(0, 0, width, height);
        });
        settle();
    }

    /** Takes the component out of its frame: AWT destroys the component's X11 window. */
    public static void detach(Frame frame, Component component) throws Exception {
        EventQueue.invokeAndWait(() -> frame.remove(component));
        settle();
    }

    /** Puts the component back into the frame, filling it: AWT makes it a new X11 window. */
    public static void attach(Frame frame, Component component) throws Exception {
        EventQueue.invokeAndWait(() -> {
            component.setBounds(0, 0, frame.getWidth(), frame.getHeight());
            frame.add(component);
            frame.validate();
        });
        settle();
    }

    public static void dispose(Frame frame) throws Exception {
        EventQueue.invokeAndWait(frame::dispose);
    }

    /** Where the component's top-left pixel is on the screen: {x, y}. */
    public static int[] origin(Component component) throws Exception {
        final Point[] p = new Point[1];
        EventQueue.invokeAndWait(() -> p[0] = component.getLocationOnScreen());
        return new int[] {p[0].x, p[0].y};
    }

    /** The screen's pixels over the component, 0x00RRGGBB, rows top-down. */
    public static int[] capture(Component component) throws Exception {
        int[] o = origin(component);
        Rectangle area = new Rectangle(o[0], o[1], component.getWidth(), component.getHeight());
        BufferedImage image = new Robot().createScreenCapture(area);
        int[] rgb = image.getRGB(0, 0, area.width, area.height, null, 0, area.width);
        for (int i = 0; i < rgb.length; i++) {
            rgb[i] &= 0xFFFFFF;
        }
        return rgb;
    }

    private static void settle() throws Exception {
        Toolkit.getDefaultToolkit().sync();
        EventQueue.invokeAndWait(() -> {});
    }
}
