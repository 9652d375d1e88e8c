Highcharts.chart('container', {
    chart: { type: 'column', height: %1 },
    xAxis: { categories: [%2] },
    yAxis: { title: { text: 'Количество этапов' }, allowDecimals: false },
    series: [
        { name: 'Начатые', data: [%3] },
        { name: 'Завершенные', data: [%4] }
    ]
});
